#include "line_layouts.h"

#include "text_store.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Characters that belong to the one before them: the second half of a surrogate pair, a
// combining mark, the joiners and what follows a joiner, variation selectors.
bool joinsPrevious(QChar c, QChar previous)
{
    if (c.isLowSurrogate() && previous.isHighSurrogate())
        return true;
    const ushort unit = c.unicode();
    const ushort before = previous.unicode();
    return c.isMark() || unit == 0x200C || unit == 0x200D || before == 0x200D || (unit >= 0xFE00 && unit <= 0xFE0F);
}

// The characters of one line read in windows, for steps that look at one character after another
// in either direction, however long the line.
class LineReader
{
public:
    LineReader(const TextStore &text, qint64 line) : _text(text), _line(line), _length(text.lineLength(line)) {}
    qint64 length() const { return _length; }
    QChar at(qint64 column)
    {
        if (column < _from || column >= _from + _window.size()) {
            _from = std::max<qint64>(0, column - windowUnits / 2);
            _window = _text.lineText(_line, _from, windowUnits);
        }
        return _window.at(int(column - _from));
    }
    bool space(qint64 column) { return at(column).isSpace(); }
    bool separator(qint64 column) { return LineLayouts::wordSeparator(at(column)); }

private:
    static constexpr int windowUnits = 4096;
    const TextStore &_text;
    qint64 _line;
    qint64 _length;
    qint64 _from = 0;
    QString _window;
};

// The rows kept at most; past that they go, and the lines shown next are measured again.
constexpr int keptRows = 4096;
// Characters fetched at a time while a line is cut into pieces.
constexpr int fetched = 8192;

} // namespace

LineLayouts::LineLayouts(const TextStore &text) : _text(text)
{
    setFont(QFont());
}

LineLayouts::~LineLayouts() = default;

void LineLayouts::setFont(const QFont &font)
{
    _font = font;
    const QFontMetricsF metrics(font);
    _lineHeight = std::max(1, int(std::ceil(metrics.height())));
    _averageWidth = std::max<qreal>(1, metrics.averageCharWidth());
    for (int c = 0; c < 128; ++c)
        _asciiAdvance[c] = c >= 0x20 && c < 0x7F ? metrics.horizontalAdvance(QChar(c)) : -1;
    clear();
}

qreal LineLayouts::textWidth(const QChar *text, int length) const
{
    qreal width = 0;
    for (int i = 0; i < length; ++i) {
        const ushort unit = text[i].unicode();
        const qreal advance = unit < 128 ? _asciiAdvance[unit] : -1;
        if (advance < 0)
            return QFontMetricsF(_font).horizontalAdvance(QString::fromRawData(text, length));
        width += advance;
    }
    return width;
}

void LineLayouts::setTabDistance(qreal distance)
{
    _tabDistance = distance > 0 ? distance : 80;
    clear();
}

qreal LineLayouts::tabWidth(qreal x) const
{
    return (std::floor(x / _tabDistance) + 1) * _tabDistance - x;
}

void LineLayouts::clear()
{
    _rows.clear();
}

void LineLayouts::linesChanged(qint64 fromLine)
{
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (it.key() >= fromLine)
            it = _rows.erase(it);
        else
            ++it;
    }
}

void LineLayouts::lineEdited(qint64 line, qint64 column)
{
    const auto found = _rows.find(line);
    if (found == _rows.end())
        return;
    Row &row = found.value();
    row.length = _text.lineLength(line);
    // From the piece before the edit on: a character typed at a piece's start may belong to the
    // one before it.
    const int piece = std::max(0, pieceAt(row, column) - 1);
    if (piece < row.pieces.size()) {
        row.measured = row.pieces.at(piece).column;
        row.measuredX = row.pieces.at(piece).x;
        row.pieces.resize(piece);
    }
    row.measured = std::min(row.measured, row.length);
    if (row.pieces.isEmpty()) {
        row.measured = 0;
        row.measuredX = 0;
    }
}

LineLayouts::Row &LineLayouts::row(qint64 line)
{
    auto found = _rows.find(line);
    if (found != _rows.end())
        return found.value();
    if (_rows.size() >= keptRows)
        _rows.clear();
    Row row;
    row.length = _text.lineLength(line);
    return _rows.insert(line, row).value();
}

void LineLayouts::measure(qint64 line, Row &row, qint64 column, qreal x)
{
    while (row.measured < row.length && (row.measured <= column || row.measuredX <= x)) {
        const qint64 from = row.measured;
        const QString window = _text.lineText(line, from, fetched);
        const bool lastWindow = from + window.size() >= row.length;
        int at = 0;
        while (at < window.size() && (row.measured <= column || row.measuredX <= x)) {
            Piece piece{from + at, 1, row.measuredX, 0, window.at(at) == QLatin1Char('\t')};
            if (piece.tab) {
                piece.width = tabWidth(row.measuredX);
            } else {
                int end = at + 1;
                while (end < window.size() && end - at < pieceMost && window.at(end) != QLatin1Char('\t'))
                    ++end;
                while (end < window.size() && end - at < pieceMost + 16 && joinsPrevious(window.at(end), window.at(end - 1)))
                    ++end;
                // A piece cut by the end of what was fetched is made again from a new window.
                if (end == window.size() && !lastWindow && at > 0)
                    break;
                piece.length = end - at;
                piece.width = textWidth(window.constData() + at, piece.length);
            }
            row.pieces.append(piece);
            row.measured += piece.length;
            row.measuredX += piece.width;
            at += piece.length;
        }
    }
}

int LineLayouts::pieceAt(const Row &row, qint64 column) const
{
    if (row.pieces.isEmpty())
        return -1;
    const auto after = std::upper_bound(row.pieces.begin(), row.pieces.end(), column,
                                        [](qint64 at, const Piece &piece) { return at < piece.column; });
    return std::max(0, int(after - row.pieces.begin()) - 1);
}

int LineLayouts::pieceAtX(const Row &row, qreal x) const
{
    if (row.pieces.isEmpty())
        return -1;
    const auto after = std::upper_bound(row.pieces.begin(), row.pieces.end(), x,
                                        [](qreal at, const Piece &piece) { return at < piece.x; });
    return std::max(0, int(after - row.pieces.begin()) - 1);
}

std::unique_ptr<QTextLayout> LineLayouts::layout(qint64 line, const Piece &piece) const
{
    auto layout = std::make_unique<QTextLayout>(_text.lineText(line, piece.column, piece.length), _font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    if (textLine.isValid()) {
        textLine.setLineWidth(1e9);
        textLine.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

qreal LineLayouts::columnToX(qint64 line, qint64 column)
{
    Row &row = this->row(line);
    column = std::clamp<qint64>(column, 0, row.length);
    measure(line, row, column, -1);
    if (column >= row.measured)
        return row.measuredX;
    const Piece &piece = row.pieces.at(pieceAt(row, column));
    if (column == piece.column || piece.tab)
        return piece.x;
    const auto text = layout(line, piece);
    return piece.x + text->lineAt(0).cursorToX(int(column - piece.column));
}

qint64 LineLayouts::xToColumn(qint64 line, qreal x)
{
    Row &row = this->row(line);
    if (x <= 0 || row.length == 0)
        return 0;
    measure(line, row, -1, x);
    if (x >= row.measuredX)
        return row.measured;
    const Piece &piece = row.pieces.at(pieceAtX(row, x));
    if (piece.tab)
        return x - piece.x < piece.width / 2 ? piece.column : piece.column + 1;
    const auto text = layout(line, piece);
    return piece.column + text->lineAt(0).xToCursor(x - piece.x, QTextLine::CursorBetweenCharacters);
}

qreal LineLayouts::width(qint64 line, qreal measureUntil, bool *exact)
{
    Row &row = this->row(line);
    measure(line, row, -1, measureUntil);
    const bool whole = row.measured >= row.length;
    if (exact)
        *exact = whole;
    return row.measuredX + (whole ? 0 : (row.length - row.measured) * _averageWidth);
}

bool LineLayouts::wordSeparator(QChar c)
{
    switch (c.unicode()) {
    case '.': case ',': case '?': case '!': case '@': case '#': case '$': case ':': case ';': case '-':
    case '<': case '>': case '[': case ']': case '(': case ')': case '{': case '}': case '=': case '/':
    case '+': case '%': case '&': case '^': case '*': case '\'': case '"': case '`': case '~': case '|':
    case '\\':
        return true;
    default:
        return false;
    }
}

qint64 LineLayouts::nextWordColumn(qint64 line, qint64 column) const
{
    LineReader text(_text, line);
    const qint64 length = text.length();
    if (column >= length)
        return length;
    if (text.separator(column)) {
        while (column < length && text.separator(column))
            ++column;
    } else {
        while (column < length && !text.space(column) && !text.separator(column))
            ++column;
    }
    while (column < length && text.space(column))
        ++column;
    return column;
}

qint64 LineLayouts::previousWordColumn(qint64 line, qint64 column) const
{
    LineReader text(_text, line);
    column = std::min(column, text.length());
    while (column > 0 && text.space(column - 1))
        --column;
    if (column > 0 && text.separator(column - 1)) {
        while (column > 0 && text.separator(column - 1))
            --column;
    } else {
        while (column > 0 && !text.space(column - 1) && !text.separator(column - 1))
            --column;
    }
    return column;
}

qint64 LineLayouts::nextColumn(qint64 line, qint64 column, bool word)
{
    if (word)
        return nextWordColumn(line, column);
    Row &row = this->row(line);
    if (column >= row.length)
        return row.length;
    measure(line, row, column, -1);
    const Piece &piece = row.pieces.at(pieceAt(row, column));
    if (piece.tab)
        return column + 1;
    const auto text = layout(line, piece);
    return piece.column + text->nextCursorPosition(int(column - piece.column), QTextLayout::SkipCharacters);
}

qint64 LineLayouts::previousColumn(qint64 line, qint64 column, bool word)
{
    if (word)
        return previousWordColumn(line, column);
    Row &row = this->row(line);
    if (column <= 0)
        return 0;
    column = std::min(column, row.length);
    measure(line, row, column - 1, -1);
    const Piece &piece = row.pieces.at(pieceAt(row, column - 1));
    if (piece.tab)
        return column - 1;
    const auto text = layout(line, piece);
    return piece.column + text->previousCursorPosition(int(column - piece.column), QTextLayout::SkipCharacters);
}

void LineLayouts::draw(QPainter *painter, qint64 line, QPointF origin, qreal left, qreal right,
                       qint64 selectionStart, qint64 selectionEnd, const QPalette &palette)
{
    Row &row = this->row(line);
    measure(line, row, -1, right);
    QTextCharFormat selected;
    selected.setBackground(palette.brush(QPalette::Highlight));
    selected.setForeground(palette.brush(QPalette::HighlightedText));
    for (int i = std::max(0, pieceAtX(row, left)); i < row.pieces.size(); ++i) {
        const Piece &piece = row.pieces.at(i);
        if (piece.x >= right)
            break;
        const qint64 from = std::max(selectionStart, piece.column);
        const qint64 to = std::min(selectionEnd, piece.column + piece.length);
        if (piece.tab) {
            if (from < to)
                painter->fillRect(QRectF(origin.x() + piece.x, origin.y(), piece.width, _lineHeight),
                                  palette.brush(QPalette::Highlight));
            continue;
        }
        QVector<QTextLayout::FormatRange> selections;
        if (from < to)
            selections.append(QTextLayout::FormatRange{int(from - piece.column), int(to - from), selected});
        layout(line, piece)->draw(painter, origin + QPointF(piece.x, 0), selections);
    }
    // A selected line break shows as a little room after the line.
    if (selectionEnd > row.length && selectionStart <= row.length && row.measured >= row.length && row.measuredX < right)
        painter->fillRect(QRectF(origin.x() + row.measuredX, origin.y(), _averageWidth, _lineHeight),
                          palette.brush(QPalette::Highlight));
}
