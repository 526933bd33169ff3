#pragma once

#include <QFont>
#include <QHash>
#include <QVector>

#include <memory>

class QPainter;
class QPalette;
class QTextLayout;
class TextStore;

// The lines of an editor page laid out as they are shown: without wrapping, each line in pieces
// of at most a few hundred characters, cut at every tab (a tab reaches the next tab stop from
// wherever it stands) and never inside a character. Only the lines in sight are laid out, and of
// a long line only as much as reaches the part in sight: a line of any length costs what its
// pieces up to the window's right edge cost, and a typed key what the pieces from it to there
// cost. A place far into a long line (its end, a column the view jumps to) is laid out from a
// little before it, at an x that the part measured from the line's start and an average width
// for the rest estimate, so that it costs what the part in sight costs, not the line's length;
// that part's x is exact again once the measured part reaches it. The widths of the pieces
// measured are kept for the lines shown last, and dropped where the text changed.
class LineLayouts
{
public:
    explicit LineLayouts(const TextStore &text);
    ~LineLayouts();
    LineLayouts(const LineLayouts &) = delete;
    LineLayouts &operator=(const LineLayouts &) = delete;

    void setFont(const QFont &font);
    void setTabDistance(qreal distance);
    qreal tabDistance() const { return _tabDistance; }
    // The height of every line, whole pixels.
    int lineHeight() const { return _lineHeight; }

    // The x of column `column` of `line` (0 at the line's start).
    qreal columnToX(qint64 line, qint64 column);
    // The column of `line` nearest to `x`.
    qint64 xToColumn(qint64 line, qreal x);
    // The width of `line`: exact where it has been measured to its end (`exact`), else what its
    // measured part and its other characters at an average width make.
    qreal width(qint64 line, qreal measureUntil, bool *exact = nullptr);
    // The column a cursor goes to from `column` one character or one word to the right or left,
    // within the line (its start and end included). A word step goes as in the toolkit's text
    // layouts: forward over a word or a run of separators and the spaces after it, back over
    // spaces and the word or run of separators before them (tabs are spaces).
    qint64 nextColumn(qint64 line, qint64 column, bool word);
    qint64 previousColumn(qint64 line, qint64 column, bool word);
    // Characters that make words of their own in the toolkit's text layouts, a run of them one
    // word: ASCII's punctuation but '_'.
    static bool wordSeparator(QChar c);

    // Draws what of `line` lies between x `left` and `right` (line coordinates) at `origin` (the
    // line's start on the painter), columns [selectionStart, selectionEnd) selected.
    void draw(QPainter *painter, qint64 line, QPointF origin, qreal left, qreal right, qint64 selectionStart,
              qint64 selectionEnd, const QPalette &palette);

    // The text changed: within `line` from `column` on (no line came or went), or from `line` on.
    void lineEdited(qint64 line, qint64 column);
    void linesChanged(qint64 fromLine);
    void clear();

    // How many code units have been cut into pieces so far: the work done on long lines.
    qint64 measuredUnits() const { return _measuredUnits; }

    // A piece holds at most this many characters (a few more to keep a character whole).
    static constexpr int pieceMost = 256;

private:
    struct Piece
    {
        qint64 column;
        int length;
        qreal x;
        qreal width;
        bool tab;
    };
    // Pieces made one after another from a column on: from the line's start, or from a place far
    // into it (at an estimated x).
    struct Run
    {
        QVector<Piece> pieces;
        qint64 start = 0;
        qint64 measured = 0;   // the column the pieces reach
        qreal measuredX = 0;
    };
    struct Row
    {
        qint64 length = -1;
        Run near;
        Run far;
        bool farUsed = false;
    };

    Row &row(qint64 line);
    // The run that holds `column` (or, for a column below 0, x `x`) once measured to there: the
    // one from the line's start while that is near, else one begun far into the line.
    Run &runAt(qint64 line, Row &row, qint64 column, qreal x);
    // Makes pieces of `run` until they reach `column` or `x` (or the line's end, or `end`).
    void measure(qint64 line, const Row &row, Run &run, qint64 column, qreal x, qint64 end = -1);
    // `start`, or the start of the character it is within (past what the line's start measured).
    qint64 characterStart(qint64 line, const Row &row, qint64 start) const;
    // The x of `column` of a row, and the column of `x`, past what its line's start has measured.
    qreal estimatedX(const Row &row, qint64 column) const;
    qint64 estimatedColumn(const Row &row, qreal x) const;
    // The piece holding `column` (the last one for the run's end); -1 for a run without pieces.
    int pieceAt(const Run &run, qint64 column) const;
    static int pieceAtIn(const Run &run, qint64 column);
    int pieceAtX(const Run &run, qreal x) const;
    std::unique_ptr<QTextLayout> layout(qint64 line, const Piece &piece) const;
    qint64 nextWordColumn(qint64 line, qint64 column) const;
    qint64 previousWordColumn(qint64 line, qint64 column) const;
    qreal tabWidth(qreal x) const;
    // The width of a piece's text: of printable ASCII the sum of its characters' advances (a
    // line of many megabytes is measured at the speed of memory), of anything else as the text
    // is shaped.
    qreal textWidth(const QChar *text, int length) const;

    const TextStore &_text;
    QFont _font;
    qreal _tabDistance = 80;
    int _lineHeight = 1;
    qreal _averageWidth = 1;
    qreal _asciiAdvance[128] = {};
    QHash<qint64, Row> _rows;
    qint64 _measuredUnits = 0;
};
