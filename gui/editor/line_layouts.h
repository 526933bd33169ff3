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
// cost. The widths of the pieces measured are kept for the lines shown last, and dropped where
// the text changed.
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
    struct Row
    {
        qint64 length = -1;
        QVector<Piece> pieces;
        qint64 measured = 0;   // columns of the pieces made
        qreal measuredX = 0;
    };

    Row &row(qint64 line);
    // Makes pieces of `line` until they reach `column` or `x` (or the line's end).
    void measure(qint64 line, Row &row, qint64 column, qreal x);
    // The piece holding `column` (the last one for the line's end); -1 for an empty line.
    int pieceAt(const Row &row, qint64 column) const;
    int pieceAtX(const Row &row, qreal x) const;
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
};
