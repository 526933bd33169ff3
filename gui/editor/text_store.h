#pragma once

#include <QString>
#include <QVector>

#include <vector>

// The text of an editor page: UTF-16 code units in chunks of at most a block each, with the count
// of line breaks ('\n') of each chunk, so that a file of tens of megabytes is read in one pass and
// any line, position or edit is found without going over the whole text. Every position is an
// offset in code units from the start; line n (from 0) runs from the n-th line break to the next.
//
// The blocks come from mappings of the program's own (map_memory), a few megabytes at a time,
// whose pages are made present at once: a page faulted in one at a time costs more than the
// reading of its text, and a file of 64 MiB takes 128 MiB of code units.
//
// A line break may carry a mark: the carriage returns that stood before its line feed in the
// file when they were not the file's usual ones (text_file.h). A mark belongs to its line break
// and goes where that goes: text inserted before it moves it on, and it goes when the line break
// is removed. Which line keeps which break when lines are split or joined is the editor's rule
// (PageText), made of these plain operations.
class TextStore
{
public:
    // A mark: the line break at `offset` (from the start of the text it belongs to) has
    // `returns` carriage returns before its line feed.
    struct Mark
    {
        qint64 offset;
        int returns;
        bool operator==(const Mark &other) const { return offset == other.offset && returns == other.returns; }
    };
    using Marks = QVector<Mark>;
    // A mark as a chunk holds it: its offset from the chunk's start.
    struct ChunkMark
    {
        int offset;
        int returns;
    };

    TextStore();
    ~TextStore();
    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;

    qint64 size() const { return _size; }
    bool isEmpty() const { return _size == 0; }
    // Line breaks + 1.
    qint64 lineCount() const { return _lineBreaks + 1; }

    qint64 lineStart(qint64 line) const;
    // The length of the line, its line break not counted.
    qint64 lineLength(qint64 line) const;
    qint64 lineEnd(qint64 line) const { return lineStart(line) + lineLength(line); }
    qint64 lineOf(qint64 position) const;

    QChar at(qint64 position) const;
    QString text(qint64 position, qint64 count) const;
    QString text() const { return text(0, _size); }
    // Writes the `count` code units at `position` to `out`, which has room for them.
    void copyTo(qint64 position, qint64 count, QChar *out) const;
    // The text of line `line` from column `from` on, at most `count` code units of it.
    QString lineText(qint64 line, qint64 from = 0, qint64 count = -1) const;

    // The mark of the line break that ends `line` (-1: none, or the last line, which has none).
    int mark(qint64 line) const;
    // Sets or clears (-1) that mark; gives the one before. The last line has none to set.
    int setMark(qint64 line, int returns);
    // Every mark, in order, with its offset from the start.
    Marks marks() const;
    // The marks of the `count` code units at `position`, with their offsets from there.
    Marks marks(qint64 position, qint64 count) const;

    // Inserts `text` at `position`, its line breaks marked as `marks` (offsets in `text`).
    // Memory that runs out leaves the text as it was (std::bad_alloc passes on).
    void insert(qint64 position, const QString &text, const Marks &marks = Marks());
    // Removes `count` code units at `position`; gives them, with the marks among them, where
    // asked for (made first: memory that runs out then leaves the text as it was). The removal
    // itself takes no memory and never fails, so that what an insert put in can always be taken
    // out again.
    void remove(qint64 position, qint64 count, QString *removed = nullptr, Marks *removedMarks = nullptr);
    // Everything goes; the store is empty.
    void clear();
    void swap(TextStore &other) noexcept;

    // Appends while a text is read in: code units, and a mark for the line break just appended.
    void append(const QChar *data, qint64 count);
    void markLastLineBreak(int returns);

    // Calls `visit(const QChar *data, int count, const ChunkMark *marks, int markCount)` for
    // each chunk in order.
    template <typename Visit>
    void forEachChunk(Visit visit) const
    {
        for (const Chunk &chunk : _chunks)
            visit(reinterpret_cast<const QChar *>(chunk.units), chunk.size, chunk.marks.data(),
                  int(chunk.marks.size()));
    }

    // The code units of a block: the most a chunk holds.
    static constexpr int blockUnits = 8192;

private:
    struct Chunk
    {
        ushort *units = nullptr;
        int size = 0;
        int lineBreaks = 0;
        std::vector<ChunkMark> marks;
    };
    // The blocks of a store, taken from mappings of a few blocks to a few megabytes.
    class Blocks
    {
    public:
        Blocks() = default;
        ~Blocks();
        Blocks(const Blocks &) = delete;
        Blocks &operator=(const Blocks &) = delete;
        // Makes sure `count` blocks can be taken without anything more being mapped.
        void reserve(int count);
        ushort *take();
        void give(ushort *block);
        void clear();
        void swap(Blocks &other) noexcept;

    private:
        struct Mapping
        {
            void *base;
            size_t bytes;
        };
        std::vector<Mapping> _mappings;
        std::vector<ushort *> _free;
        int _nextBlocks = 4;
    };

    // The chunk that holds `position` (the last one for the end) and the offset in it.
    int chunkOf(qint64 position, int *offset) const;
    // The chunk that holds the `n`-th line break (from 1) and its offset in that chunk.
    int lineBreak(qint64 n, int *offset) const;
    void changed(int chunk) const;
    // Room for `more` chunks, in the list and in the sums before each: finding a place (and so a
    // removal) never takes memory.
    void reserveChunks(size_t more);
    void updatePrefix() const;
    // Merges a small chunk with a neighbour where they fit into one block.
    void mergeSmall(int chunk);
    void eraseChunks(int from, int to);

    Blocks _blocks;
    std::vector<Chunk> _chunks;
    qint64 _size = 0;
    qint64 _lineBreaks = 0;
    // Code units and line breaks before each chunk (one more entry for the end), good up to
    // _prefixGood.
    mutable std::vector<qint64> _unitsBefore;
    mutable std::vector<qint64> _breaksBefore;
    mutable int _prefixGood = 0;
};
