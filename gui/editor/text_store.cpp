/*
 * Keeps a text as a row of chunks, each with up to blockUnits code units in a block of mapped
 * memory, a count of its line breaks and the marks on them, sorted by offset. Lookups search
 * running sums of units and breaks for the chunk, then look inside it; the sums are renewed on
 * demand from the first chunk an insertion or removal touched. An edit thus moves only the old
 * text of the chunks around it. At least one chunk exists between calls, and the lookups rely on
 * it.
 */
#include "text_store.h"

#include "large_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace {

constexpr size_t blockBytes = TextStore::blockUnits * sizeof(ushort);
// The most blocks mapped at a time (4 MiB).
constexpr int mostBlocksMapped = 256;

int count_breaks(const ushort *units, int count)
{
    int breaks = 0;
    for (int i = 0; i < count; ++i)
        breaks += units[i] == '\n';
    return breaks;
}

// The offset of the n-th line break (from 1) of `units`; -1 when it has fewer.
int nth_break(const ushort *units, int count, qint64 n)
{
    for (int i = 0; i < count; ++i) {
        if (units[i] == '\n' && --n == 0)
            return i;
    }
    return -1;
}

auto markBefore = [](const TextStore::ChunkMark &mark, int at) { return mark.offset < at; };

// Room for `more` elements, grown by half at least: reserving just what is asked for each time
// would move every element at every step.
template <typename Vector>
void reserveMore(Vector &vector, size_t more)
{
    const size_t need = vector.size() + more;
    if (need > vector.capacity())
        vector.reserve(std::max(need, vector.capacity() + vector.capacity() / 2 + 16));
}

} // namespace

// ---- Blocks ----------------------------------------------------------------------------------

TextStore::Blocks::~Blocks()
{
    clear();
}

void TextStore::Blocks::clear()
{
    for (const Mapping &mapping : _mappings)
        unmap_memory(mapping.base, mapping.bytes);
    _mappings.clear();
    _free.clear();
    _nextBlocks = 4;
}

void TextStore::Blocks::swap(Blocks &other) noexcept
{
    _mappings.swap(other._mappings);
    _free.swap(other._free);
    std::swap(_nextBlocks, other._nextBlocks);
}

// Makes at least `count` blocks free, or throws std::bad_alloc and keeps those mapped so far on
// the free list. insert() calls it before it changes anything, since take() then has nothing left
// to map.
void TextStore::Blocks::reserve(int count)
{
    while (int(_free.size()) < count) {
        // Mappings double from 4 up to 256 blocks, while a large request gets what it lacks in one
        // piece of at most 4096. With 4 next and 10 blocks missing, 10 are mapped, and the size
        // after that is 8.
        const int blocks = std::max(_nextBlocks, std::min(count - int(_free.size()), 16 * mostBlocksMapped));
        const size_t bytes = size_t(blocks) * blockBytes;
        size_t mapped = _free.size() + size_t(blocks);
        for (const Mapping &mapping : _mappings)
            mapped += mapping.bytes / blockBytes;
        // Room for every block ever mapped, so that giving one back never allocates.
        reserveMore(_free, mapped - _free.size());
        // The entry has its room before the memory is mapped: if the push_back below could throw,
        // the mapping would have no owner and never be unmapped.
        reserveMore(_mappings, 1);
        void *base = map_memory(bytes);
        if (!base)
            throw std::bad_alloc();
#ifdef MADV_POPULATE_WRITE
        // Present at once; where the system can't, the pages come as they are written.
        ::madvise(base, bytes, MADV_POPULATE_WRITE);
#endif
        _mappings.push_back(Mapping{base, bytes});
        for (int i = blocks - 1; i >= 0; --i)
            _free.push_back(reinterpret_cast<ushort *>(static_cast<char *>(base) + size_t(i) * blockBytes));
        _nextBlocks = std::min(_nextBlocks * 2, mostBlocksMapped);
    }
}

ushort *TextStore::Blocks::take()
{
    reserve(1);
    ushort *block = _free.back();
    _free.pop_back();
    return block;
}

void TextStore::Blocks::give(ushort *block)
{
    if (block)
        _free.push_back(block);
}

// ---- Finding ---------------------------------------------------------------------------------

TextStore::TextStore()
{
    reserveChunks(1);
    _chunks.emplace_back();
}

TextStore::~TextStore() = default;

// _prefixGood counts the leading chunks whose sums hold. The sum at a chunk's own index covers
// just the chunks before it, so after changed(2) the entries 0 to 2 can stay and the work starts
// again at chunk 2.
void TextStore::changed(int chunk) const
{
    _prefixGood = std::min(_prefixGood, chunk);
}

void TextStore::reserveChunks(size_t more)
{
    const size_t sums = _chunks.size() + more + 1;
    reserveMore(_chunks, more);
    reserveMore(_unitsBefore, sums - std::min(sums, _unitsBefore.size()));
    reserveMore(_breaksBefore, sums - std::min(sums, _breaksBefore.size()));
}

// The sums have room for every chunk (reserveChunks): nothing here takes memory.
void TextStore::updatePrefix() const
{
    const int chunks = int(_chunks.size());
    // The length is tested too, because chunks may have gone from the end. Removing the last of 5
    // can leave 4 valid chunks but 6 sums instead of 5, and lineBreak() searches up to the end of
    // the sums.
    if (_prefixGood >= chunks && _unitsBefore.size() == size_t(chunks) + 1)
        return;
    _unitsBefore.resize(size_t(chunks) + 1);
    _breaksBefore.resize(size_t(chunks) + 1);
    _unitsBefore[0] = 0;
    _breaksBefore[0] = 0;
    for (int c = std::max(_prefixGood, 0); c < chunks; ++c) {
        _unitsBefore[size_t(c) + 1] = _unitsBefore[size_t(c)] + _chunks[size_t(c)].size;
        _breaksBefore[size_t(c) + 1] = _breaksBefore[size_t(c)] + _chunks[size_t(c)].lineBreaks;
    }
    _prefixGood = chunks;
}

// A position where two chunks meet belongs to the later one. With chunks of 100 and 50 units the
// sums are 0, 100, 150: position 100 gives chunk 1 at offset 0, and the end, 150, gives chunk 1 at
// offset 50.
int TextStore::chunkOf(qint64 position, int *offset) const
{
    updatePrefix();
    const int chunks = int(_chunks.size());
    if (position >= _size) {
        *offset = _chunks.back().size;
        return chunks - 1;
    }
    const auto after = std::upper_bound(_unitsBefore.begin(), _unitsBefore.begin() + chunks, position);
    const int chunk = int(after - _unitsBefore.begin()) - 1;
    *offset = int(position - _unitsBefore[size_t(chunk)]);
    return chunk;
}

// Finds the n-th line break, where n must be from 1 to _lineBreaks, or the search would run off
// the chunks. With 3, 0 and 2 breaks in the chunks the sums are 0, 3, 3, 5: break 3 is in chunk 0,
// and break 4 is the first of chunk 2.
int TextStore::lineBreak(qint64 n, int *offset) const
{
    updatePrefix();
    // The first chunk whose breaks, with those before it, reach n.
    const auto reach = std::lower_bound(_breaksBefore.begin() + 1, _breaksBefore.end(), n);
    const int chunk = int(reach - _breaksBefore.begin()) - 1;
    const Chunk &found = _chunks[size_t(chunk)];
    *offset = nth_break(found.units, found.size, n - _breaksBefore[size_t(chunk)]);
    return chunk;
}

qint64 TextStore::lineStart(qint64 line) const
{
    if (line <= 0)
        return 0;
    if (line > _lineBreaks)
        return _size;
    int offset = 0;
    const int chunk = lineBreak(line, &offset);
    return _unitsBefore[size_t(chunk)] + offset + 1;
}

qint64 TextStore::lineLength(qint64 line) const
{
    const qint64 start = lineStart(line);
    if (line >= _lineBreaks)
        return _size - start;
    return lineStart(line + 1) - 1 - start;
}

qint64 TextStore::lineOf(qint64 position) const
{
    int offset = 0;
    const int chunk = chunkOf(std::clamp<qint64>(position, 0, _size), &offset);
    return _breaksBefore[size_t(chunk)] + count_breaks(_chunks[size_t(chunk)].units, offset);
}

QChar TextStore::at(qint64 position) const
{
    if (position < 0 || position >= _size)
        return QChar();
    int offset = 0;
    const int chunk = chunkOf(position, &offset);
    return QChar(_chunks[size_t(chunk)].units[offset]);
}

QString TextStore::text(qint64 position, qint64 count) const
{
    position = std::clamp<qint64>(position, 0, _size);
    count = std::clamp<qint64>(count, 0, _size - position);
    QString text;
    if (count == 0)
        return text;
    text.resize(int(count));
    copyTo(position, count, text.data());
    return text;
}

void TextStore::copyTo(qint64 position, qint64 count, QChar *to) const
{
    position = std::clamp<qint64>(position, 0, _size);
    count = std::clamp<qint64>(count, 0, _size - position);
    ushort *out = reinterpret_cast<ushort *>(to);
    int offset = 0;
    for (int chunk = count > 0 ? chunkOf(position, &offset) : 0; count > 0; ++chunk, offset = 0) {
        const Chunk &from = _chunks[size_t(chunk)];
        const int take = int(std::min<qint64>(count, from.size - offset));
        std::memcpy(out, from.units + offset, size_t(take) * sizeof(ushort));
        out += take;
        count -= take;
    }
}

QString TextStore::lineText(qint64 line, qint64 from, qint64 count) const
{
    const qint64 length = lineLength(line);
    from = std::clamp<qint64>(from, 0, length);
    const qint64 rest = length - from;
    return text(lineStart(line) + from, count < 0 ? rest : std::min(count, rest));
}

// The mark of a line is kept at the offset of the line feed that ends it. -1 stands for a break
// without a mark and for a line that has no break, such as the last.
int TextStore::mark(qint64 line) const
{
    if (line < 0 || line >= _lineBreaks)
        return -1;
    int offset = 0;
    const Chunk &chunk = _chunks[size_t(lineBreak(line + 1, &offset))];
    const auto found = std::lower_bound(chunk.marks.begin(), chunk.marks.end(), offset, markBefore);
    return found != chunk.marks.end() && found->offset == offset ? found->returns : -1;
}

// A negative `returns` removes the mark. The result is the former value, -1 for none, so passing
// it back in a second call restores the line. The sums stay valid, since neither units nor breaks
// change.
int TextStore::setMark(qint64 line, int returns)
{
    if (line < 0 || line >= _lineBreaks)
        return -1;
    int offset = 0;
    Chunk &chunk = _chunks[size_t(lineBreak(line + 1, &offset))];
    const auto found = std::lower_bound(chunk.marks.begin(), chunk.marks.end(), offset, markBefore);
    const bool had = found != chunk.marks.end() && found->offset == offset;
    const int before = had ? found->returns : -1;
    if (returns < 0) {
        if (had)
            chunk.marks.erase(found);
    } else if (had) {
        found->returns = returns;
    } else {
        chunk.marks.insert(found, ChunkMark{offset, returns});
    }
    return before;
}

TextStore::Marks TextStore::marks() const
{
    Marks all;
    qint64 before = 0;
    for (const Chunk &chunk : _chunks) {
        for (const ChunkMark &mark : chunk.marks)
            all.append(Mark{before + mark.offset, mark.returns});
        before += chunk.size;
    }
    return all;
}

// Offsets are counted from the start of the range, in ascending order, which is the form insert()
// takes: text and marks from remove() can go back in together.
TextStore::Marks TextStore::marks(qint64 position, qint64 count) const
{
    position = std::clamp<qint64>(position, 0, _size);
    count = std::clamp<qint64>(count, 0, _size - position);
    Marks found;
    if (count == 0)
        return found;
    int offset = 0;
    qint64 before = 0;  // code units of the range before the chunk at `index`
    for (int index = chunkOf(position, &offset); before < count; ++index, offset = 0) {
        const Chunk &chunk = _chunks[size_t(index)];
        const int take = int(std::min<qint64>(count - before, chunk.size - offset));
        auto mark = std::lower_bound(chunk.marks.begin(), chunk.marks.end(), offset, markBefore);
        for (; mark != chunk.marks.end() && mark->offset < offset + take; ++mark)
            found.append(Mark{before + mark->offset - offset, mark->returns});
        before += take;
    }
    return found;
}

// ---- Changing --------------------------------------------------------------------------------

void TextStore::insert(qint64 position, const QString &text, const Marks &marks)
{
    if (text.isEmpty())
        return;
    int offset = 0;
    const int index = chunkOf(std::clamp<qint64>(position, 0, _size), &offset);
    const int count = text.size();
    const ushort *units = text.utf16();
    const int breaks = count_breaks(units, count);
    if (_chunks[size_t(index)].size + count <= blockUnits) {
        Chunk &chunk = _chunks[size_t(index)];
        // The room comes first: memory that runs out leaves the chunk as it was.
        if (!chunk.units)
            chunk.units = _blocks.take();
        chunk.marks.reserve(chunk.marks.size() + size_t(marks.size()));
        std::memmove(chunk.units + offset + count, chunk.units + offset, size_t(chunk.size - offset) * sizeof(ushort));
        std::memcpy(chunk.units + offset, units, size_t(count) * sizeof(ushort));
        chunk.size += count;
        // Marks at or after the insertion point move with their units: 3 units put in at offset 5
        // turn a mark at 5 into 8 and leave one at 4. The new marks go in between in the order
        // given, so `marks` must be ascending.
        auto at = std::lower_bound(chunk.marks.begin(), chunk.marks.end(), offset, markBefore);
        for (auto moved = at; moved != chunk.marks.end(); ++moved)
            moved->offset += count;
        for (const Mark &mark : marks)
            at = chunk.marks.insert(at, ChunkMark{offset + int(mark.offset), mark.returns}) + 1;
        chunk.lineBreaks += breaks;
    } else {
        // The chunk ends where the text goes in: the text fills the rest of its block and as
        // many blocks after it as it needs, and the chunk's tail follows in a block of its own.
        // Everything is made ready before anything changes.
        const int tail = _chunks[size_t(index)].size - offset;
        // Say blocks hold 8192 units and 9000 go in at offset 8000 of a chunk of 8100. The tail is
        // 100, 192 units fill the block, the other 8808 take two chunks (8192 and 616), and the
        // tail makes a third.
        const int inChunk = std::min(count, blockUnits - offset);
        const int rest = count - inChunk;
        const int textChunks = (rest + blockUnits - 1) / blockUnits;
        const int made = textChunks + (tail > 0 ? 1 : 0);
        // The chunk of an empty text has no block yet: the text's first part needs one too.
        const bool ownBlock = _chunks[size_t(index)].units == nullptr;
        _blocks.reserve(made + (ownBlock ? 1 : 0));
        reserveChunks(size_t(made));
        // Taken only now, because reserveChunks() may have moved the chunks.
        Chunk &chunk = _chunks[size_t(index)];
        std::vector<Chunk> added(static_cast<size_t>(made));
        std::vector<ChunkMark> kept;
        kept.reserve(chunk.marks.size() + size_t(marks.size()));
        for (const ChunkMark &mark : chunk.marks) {
            if (mark.offset < offset)
                kept.push_back(mark);
            else
                added.back().marks.push_back(ChunkMark{mark.offset - offset, mark.returns});
        }
        for (const Mark &mark : marks) {
            if (mark.offset < inChunk) {
                kept.push_back(ChunkMark{offset + int(mark.offset), mark.returns});
            } else {
                const int at = int(mark.offset) - inChunk;
                added[size_t(at / blockUnits)].marks.push_back(ChunkMark{at % blockUnits, mark.returns});
            }
        }
        // Nothing fails from here on.
        if (ownBlock)
            chunk.units = _blocks.take();
        for (int i = 0; i < made; ++i)
            added[size_t(i)].units = _blocks.take();
        for (int i = 0; i < textChunks; ++i) {
            Chunk &part = added[size_t(i)];
            part.size = std::min(blockUnits, rest - i * blockUnits);
            std::memcpy(part.units, units + inChunk + i * blockUnits, size_t(part.size) * sizeof(ushort));
            part.lineBreaks = count_breaks(part.units, part.size);
        }
        // The tail has to be copied out before the text is written over its place in the old
        // block.
        if (tail > 0) {
            Chunk &end = added.back();
            end.size = tail;
            std::memcpy(end.units, chunk.units + offset, size_t(tail) * sizeof(ushort));
            end.lineBreaks = count_breaks(end.units, tail);
        }
        std::memcpy(chunk.units + offset, units, size_t(inChunk) * sizeof(ushort));
        chunk.size = offset + inChunk;
        chunk.lineBreaks = count_breaks(chunk.units, chunk.size);
        chunk.marks.swap(kept);
        _chunks.insert(_chunks.begin() + index + 1, std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
        changed(index);
        _size += count;
        _lineBreaks += breaks;
        mergeSmall(index + made);
        return;
    }
    _lineBreaks += breaks;
    _size += count;
    changed(index);
}

void TextStore::eraseChunks(int from, int to)
{
    for (int i = from; i < to; ++i)
        _blocks.give(_chunks[size_t(i)].units);
    _chunks.erase(_chunks.begin() + from, _chunks.begin() + to);
    if (_chunks.empty())
        _chunks.emplace_back();
}

void TextStore::remove(qint64 position, qint64 count, QString *removed, Marks *removedMarks)
{
    position = std::clamp<qint64>(position, 0, _size);
    count = std::clamp<qint64>(count, 0, _size - position);
    if (removed)
        *removed = text(position, count);
    if (removedMarks)
        *removedMarks = marks(position, count);
    if (count == 0)
        return;
    int offset = 0;
    const int first = chunkOf(position, &offset);
    int index = first;
    qint64 left = count;
    // The chunks the removal covers whole go at once, at the end.
    int wholeFrom = -1;
    int wholeTo = -1;
    while (left > 0) {
        Chunk &chunk = _chunks[size_t(index)];
        const int take = int(std::min<qint64>(left, chunk.size - offset));
        // True only when the range covers the chunk from start to end. Just the first and last
        // chunk touched can be covered in part, so the whole ones lie side by side and one range
        // holds them.
        if (take == chunk.size) {
            if (wholeFrom < 0)
                wholeFrom = index;
            wholeTo = index + 1;
            _lineBreaks -= chunk.lineBreaks;
        } else {
            const int breaks = count_breaks(chunk.units + offset, take);
            // Marks within the cut go and later ones move down by its length: with 4 units taken
            // at offset 10, marks at 10 to 13 are erased and one at 20 becomes 16.
            const auto from = std::lower_bound(chunk.marks.begin(), chunk.marks.end(), offset, markBefore);
            auto to = from;
            while (to != chunk.marks.end() && to->offset < offset + take)
                ++to;
            for (auto moved = to; moved != chunk.marks.end(); ++moved)
                moved->offset -= take;
            chunk.marks.erase(from, to);
            std::memmove(chunk.units + offset, chunk.units + offset + take,
                         size_t(chunk.size - offset - take) * sizeof(ushort));
            chunk.size -= take;
            chunk.lineBreaks -= breaks;
            _lineBreaks -= breaks;
        }
        left -= take;
        ++index;
        offset = 0;
    }
    _size -= count;
    if (wholeFrom >= 0)
        eraseChunks(wholeFrom, wholeTo);
    changed(first);
    // `first` now names the cut chunk or the one that moved into its place. When the end of the
    // text was removed it can lie past the last chunk, hence the min.
    mergeSmall(std::min(first, int(_chunks.size()) - 1));
}

// Memory that runs out here leaves the chunks as they are: smaller than they could be, which
// costs time, never text.
void TextStore::mergeSmall(int index)
{
    // Joins a chunk below a quarter of a block to a neighbour, so that many edits don't leave a
    // long row of nearly empty chunks. With 8192 units to a block, a size of 2047 is tried and
    // 2048 is not.
    if (_chunks.size() < 2 || index < 0 || size_t(index) >= _chunks.size()
        || _chunks[size_t(index)].size >= blockUnits / 4)
        return;
    // Into the one before when they fit together, else the next into it.
    const int size = _chunks[size_t(index)].size;
    int front = -1;
    if (index > 0 && _chunks[size_t(index) - 1].size + size <= blockUnits)
        front = index - 1;
    else if (size_t(index) + 1 < _chunks.size() && _chunks[size_t(index) + 1].size + size <= blockUnits)
        front = index;
    if (front < 0)
        return;
    Chunk &kept = _chunks[size_t(front)];
    Chunk &added = _chunks[size_t(front) + 1];
    try {
        if (!kept.units)
            kept.units = _blocks.take();
        kept.marks.reserve(kept.marks.size() + added.marks.size());
    } catch (const std::bad_alloc &) {
        return;
    }
    if (added.size > 0)
        std::memcpy(kept.units + kept.size, added.units, size_t(added.size) * sizeof(ushort));
    // The marks are shifted by the old size of the chunk kept, so this has to run before kept.size
    // grows: a mark at 5 behind 616 units goes to 621.
    for (const ChunkMark &mark : added.marks)
        kept.marks.push_back(ChunkMark{mark.offset + kept.size, mark.returns});
    kept.size += added.size;
    kept.lineBreaks += added.lineBreaks;
    eraseChunks(front + 1, front + 2);
    changed(front);
}

// The blocks are unmapped in one go instead of being given back one by one, so the chunks pointing
// into them are dropped first. The sums are emptied too, and the next lookup builds them anew.
void TextStore::clear()
{
    _chunks.clear();
    _chunks.emplace_back();
    _blocks.clear();
    _size = 0;
    _lineBreaks = 0;
    _unitsBefore.clear();
    _breaksBefore.clear();
    _prefixGood = 0;
}

// Blocks and chunks must change hands together, since each chunk points into memory that its
// store's blocks unmap. No text is copied.
void TextStore::swap(TextStore &other) noexcept
{
    _blocks.swap(other._blocks);
    _chunks.swap(other._chunks);
    std::swap(_size, other._size);
    std::swap(_lineBreaks, other._lineBreaks);
    _unitsBefore.swap(other._unitsBefore);
    _breaksBefore.swap(other._breaksBefore);
    std::swap(_prefixGood, other._prefixGood);
}

// Fills the last chunk up to blockUnits before it starts another, so text arriving in small pieces
// still makes full chunks: in blocks of 8192, two pieces of 5000 units leave 8192 and 1808.
void TextStore::append(const QChar *data, qint64 count)
{
    const ushort *units = reinterpret_cast<const ushort *>(data);
    while (count > 0) {
        if (_chunks.back().size == blockUnits) {
            reserveChunks(1);
            ushort *block = _blocks.take();
            _chunks.emplace_back();
            _chunks.back().units = block;
        }
        Chunk &chunk = _chunks.back();
        if (!chunk.units)
            chunk.units = _blocks.take();
        const int take = int(std::min<qint64>(count, blockUnits - chunk.size));
        std::memcpy(chunk.units + chunk.size, units, size_t(take) * sizeof(ushort));
        const int breaks = count_breaks(units, take);
        chunk.size += take;
        chunk.lineBreaks += breaks;
        _lineBreaks += breaks;
        _size += take;
        units += take;
        count -= take;
    }
    changed(int(_chunks.size()) - 1);
}

// To be called once, right after append() has put in the line feed, which must be the last unit of
// the text. In a last chunk of 120 units the mark gets offset 119, the highest there, so the marks
// stay in order.
void TextStore::markLastLineBreak(int returns)
{
    Chunk &chunk = _chunks.back();
    chunk.marks.push_back(ChunkMark{chunk.size - 1, returns});
}
