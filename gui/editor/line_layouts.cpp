/*
 * Turns columns into x positions and back, steps a cursor and paints, by cutting lines into pieces
 * whose widths add up from left to right. A position query takes the line's cached row, has
 * runAt() choose and extend a run of pieces, and searches that run by column or by x; a
 * QTextLayout is made only for a piece that is drawn or looked into. The rows are shared by these
 * methods: a new font or tab distance empties them and an edit trims them, so lineEdited() or
 * linesChanged() has to come after a text change and before the next query.
 */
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
        // The new window begins half its size before the column, so that a walk in either
        // direction has about 2048 characters before the next fetch: column 10000 loads columns
        // 7952 to 12047. The column must be below length(); the callers test that first.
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
// A place this many columns past what the line's start has measured is measured from a little
// before it (farBack columns), at an estimated x.
constexpr qint64 farColumns = 1 << 16;
constexpr qint64 farBack = 2048;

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
    // At least 1, because the estimates divide by it.
    _averageWidth = std::max<qreal>(1, metrics.averageCharWidth());
    // The -1 marks control characters, the tab among them, as having no advance of their own;
    // textWidth() then measures the text as a whole.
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
        // One character without a table entry discards the sum so far, as shaped text need not be
        // as wide as its characters taken singly. The raw string only borrows the characters for
        // this call.
        if (advance < 0)
            return QFontMetricsF(_font).horizontalAdvance(QString::fromRawData(text, length));
        width += advance;
    }
    return width;
}

void LineLayouts::setTabDistance(qreal distance)
{
    // Zero or less falls back to 80, since tabWidth() divides by the distance. The rows go because
    // the x of everything after a tab depends on it.
    _tabDistance = distance > 0 ? distance : 80;
    clear();
}

qreal LineLayouts::tabWidth(qreal x) const
{
    // A tab that stands exactly on a stop goes on to the next one, so its width is never 0: with a
    // distance of 80, x 100 gives 60 and x 160 gives 80.
    return (std::floor(x / _tabDistance) + 1) * _tabDistance - x;
}

void LineLayouts::clear()
{
    _rows.clear();
}

void LineLayouts::linesChanged(qint64 fromLine)
{
    // Rows are kept by line number, and a line that comes or goes renumbers the ones after it; the
    // rows before it still fit their text.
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
    // Read from the text as it is now, so the edit must already be in the store.
    row.length = _text.lineLength(line);
    // From the piece before the edit on: a character typed at a piece's start may belong to the
    // one before it. A run begun far into the line goes where the edit came before it.
    const auto cut = [column, &row](Run &run) {
        // With pieces at columns 0, 256 and 512, an edit at column 600 falls into the third, so
        // the cut is at the second: only the first piece stays, and measuring resumes at column
        // 256 with the x that piece had.
        const int piece = std::max(0, pieceAtIn(run, column) - 1);
        if (piece < run.pieces.size()) {
            run.measured = run.pieces.at(piece).column;
            run.measuredX = run.pieces.at(piece).x;
            run.pieces.resize(piece);
        }
        run.measured = std::min(run.measured, row.length);
    };
    cut(row.near);
    if (row.near.pieces.isEmpty()) {
        row.near.measured = 0;
        row.near.measuredX = 0;
    }
    if (row.farUsed) {
        if (column < row.far.start || row.far.start > row.length) {
            row.farUsed = false;
        } else {
            cut(row.far);
            // runAt() reads the first piece of a far run in use, so a run left without pieces must
            // not stay in use.
            if (row.far.pieces.isEmpty())
                row.farUsed = false;
        }
    }
}

LineLayouts::Row &LineLayouts::row(qint64 line)
{
    auto found = _rows.find(line);
    if (found != _rows.end())
        return found.value();
    // This ends the life of every row handed out before. A reference from row() or runAt() is good
    // only until row() is called for another line.
    if (_rows.size() >= keptRows)
        _rows.clear();
    Row row;
    row.length = _text.lineLength(line);
    return _rows.insert(line, row).value();
}

void LineLayouts::measure(qint64 line, const Row &row, Run &run, qint64 column, qreal x, qint64 end)
{
    end = end < 0 ? row.length : std::min(end, row.length);
    // Goes on while the place is not yet passed, so that a piece holds it: with 256 columns
    // measured, asking for column 256 makes one more piece. Callers pass -1 for the limit they
    // don't use.
    while (run.measured < end && (run.measured <= column || run.measuredX <= x)) {
        const qint64 from = run.measured;
        const QString window = _text.lineText(line, from, std::min<qint64>(fetched, end - from));
        const bool lastWindow = from + window.size() >= end;
        int at = 0;
        while (at < window.size() && (run.measured <= column || run.measuredX <= x)) {
            Piece piece{from + at, 1, run.measuredX, 0, window.at(at) == QLatin1Char('\t')};
            if (piece.tab) {
                // Depends on the x reached so far, which is why pieces can only be made in order
                // from left to right.
                piece.width = tabWidth(run.measuredX);
            } else {
                int end = at + 1;
                while (end < window.size() && end - at < pieceMost && window.at(end) != QLatin1Char('\t'))
                    ++end;
                // The 16 extra characters bound the piece at 272, however many joining characters
                // follow one another.
                while (end < window.size() && end - at < pieceMost + 16 && joinsPrevious(window.at(end), window.at(end - 1)))
                    ++end;
                // A piece cut by the end of what was fetched is made again from a new window.
                if (end == window.size() && !lastWindow && at > 0)
                    break;
                piece.length = end - at;
                piece.width = textWidth(window.constData() + at, piece.length);
            }
            run.pieces.append(piece);
            run.measured += piece.length;
            _measuredUnits += piece.length;
            run.measuredX += piece.width;
            at += piece.length;
        }
    }
}

qreal LineLayouts::estimatedX(const Row &row, qint64 column) const
{
    // With 1000 columns measured up to x 8000 and an average width of 8, column 1500 is put at x
    // 12000.
    return row.near.measuredX + qreal(column - row.near.measured) * _averageWidth;
}

qint64 LineLayouts::estimatedColumn(const Row &row, qreal x) const
{
    return std::clamp<qint64>(row.near.measured + qint64((x - row.near.measuredX) / _averageWidth), row.near.measured,
                              row.length);
}

qint64 LineLayouts::characterStart(qint64 line, const Row &row, qint64 start) const
{
    // Reads the character at start and up to 32 before it, then steps back while one joins the one
    // before. At the line's end there is no character at start, so the loop does not run and start
    // is kept.
    const qint64 from = std::max<qint64>(0, start - 32);
    const QString before = _text.lineText(line, from, start - from + 1);
    for (int at = int(start - from); at > 0 && at < before.size() && start > row.near.measured
                                     && joinsPrevious(before.at(at), before.at(at - 1));
         --at)
        --start;
    return start;
}

LineLayouts::Run &LineLayouts::runAt(qint64 line, Row &row, qint64 column, qreal x)
{
    // The cases below are tried in this order: the run from the line's start, whose x values are
    // exact; a far run that begins shortly after the place; a far run that holds or nearly reaches
    // it; last, a new far run. A row has room for one far run, so a new one replaces the old.
    const bool byColumn = column >= 0;
    // Near enough to the part measured from the line's start: that part goes on.
    if (byColumn ? column <= row.near.measured + farColumns
                 : x <= row.near.measuredX + qreal(farColumns) * _averageWidth) {
        measure(line, row, row.near, column, x);
        // Where it reached a run begun far into the line, that one's estimated x gives way.
        if (row.farUsed && row.near.measured >= row.far.start)
            row.farUsed = false;
        return row.near;
    }
    Run &far = row.far;
    // A little before the run begun far into the line: that one begins earlier, its x where
    // they meet kept (the part before it estimated from there).
    if (row.farUsed) {
        // For an x, the column is guessed back from the far run's first piece: if that is column
        // 500000 at x 4000000 and the average width is 8, x 3992000 gives column 499000. The
        // earlier run then begins near column 496952.
        const qint64 wanted = byColumn ? column : far.start - qint64((far.pieces.first().x - x) / _averageWidth);
        if (wanted < far.start && wanted >= far.start - farColumns && wanted > row.near.measured + farBack) {
            Run before;
            before.start = characterStart(line, row, std::max(row.near.measured, wanted - farBack));
            before.measured = before.start;
            before.measuredX = far.pieces.first().x - qreal(far.start - before.start) * _averageWidth;
            // The end given here stops the new pieces exactly where the old ones begin, so the two
            // lists join without overlap.
            measure(line, row, before, far.start, -1, far.start);
            // The new part was measured from an estimated x and may miss the meeting point. If it
            // starts at x 3975616 and its pieces are 24000 wide, it ends at 3999616, so its pieces
            // move right by 384 to meet x 4000000. The old pieces keep their x, and what is
            // already in sight does not jump.
            const qreal shift = far.pieces.first().x - before.measuredX;
            for (Piece &piece : before.pieces)
                piece.x += shift;
            before.pieces += far.pieces;
            before.measured = far.measured;
            before.measuredX = far.measuredX;
            far = std::move(before);
            measure(line, row, far, column, x);
            return far;
        }
    }
    // Within, or a little past, the run begun far into the line: that one goes on.
    if (row.farUsed
        && (byColumn ? column >= far.start && column <= far.measured + farColumns
                     : x >= far.pieces.first().x && x <= far.measuredX + qreal(farColumns) * _averageWidth)) {
        measure(line, row, far, column, x);
        return far;
    }
    // Else one begins a little before the place, at a character's start, at an estimated x.
    const qint64 start =
        characterStart(line, row, std::max(row.near.measured, (byColumn ? column : estimatedColumn(row, x)) - farBack));
    far.pieces.clear();
    far.start = start;
    far.measured = start;
    // Estimated from the near run alone, so the same start gives the same x until more of the
    // line's start is measured.
    far.measuredX = estimatedX(row, start);
    row.farUsed = true;
    // An x left of the run's first x would end the loop before it made a piece, so the target is
    // raised to that x.
    measure(line, row, far, column, byColumn ? x : std::max(x, far.measuredX));
    // Happens when the line is already measured to its end from the start and x lies far beyond
    // it: the start is then the line's end, and the near run answers.
    if (far.pieces.isEmpty()) {
        row.farUsed = false;
        return row.near;
    }
    return far;
}

int LineLayouts::pieceAt(const Run &run, qint64 column) const
{
    return pieceAtIn(run, column);
}

int LineLayouts::pieceAtIn(const Run &run, qint64 column)
{
    if (run.pieces.isEmpty())
        return -1;
    // Finds the first piece that begins after the column; the one before it holds the column. With
    // pieces at 0, 256 and 512, column 256 gives index 1 and column 700 gives index 2. A column
    // before the run gives its first piece.
    const auto after = std::upper_bound(run.pieces.begin(), run.pieces.end(), column,
                                        [](qint64 at, const Piece &piece) { return at < piece.column; });
    return std::max(0, int(after - run.pieces.begin()) - 1);
}

int LineLayouts::pieceAtX(const Run &run, qreal x) const
{
    if (run.pieces.isEmpty())
        return -1;
    // The same search by x; an x left of a far run gives that run's first piece.
    const auto after = std::upper_bound(run.pieces.begin(), run.pieces.end(), x,
                                        [](qreal at, const Piece &piece) { return at < piece.x; });
    return std::max(0, int(after - run.pieces.begin()) - 1);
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
    const Run &run = runAt(line, row, column, -1);
    // Reached only at the line's end, an empty line included, because runAt() measures past any
    // earlier column.
    if (column >= run.measured)
        return run.measuredX;
    const Piece &piece = run.pieces.at(pieceAt(run, column));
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
    const Run &run = runAt(line, row, -1, x);
    if (x >= run.measuredX)
        return run.measured;
    // A far run's estimated x can begin to the right of the x asked for; its first column is then
    // the nearest one known.
    if (run.pieces.isEmpty() || x < run.pieces.first().x)
        return run.start;
    const Piece &piece = run.pieces.at(pieceAtX(run, x));
    // The nearer edge wins: a tab 80 wide at x 160 gives its own column below x 200 and the next
    // column from there on.
    if (piece.tab)
        return x - piece.x < piece.width / 2 ? piece.column : piece.column + 1;
    const auto text = layout(line, piece);
    return piece.column + text->lineAt(0).xToCursor(x - piece.x, QTextLine::CursorBetweenCharacters);
}

qreal LineLayouts::width(qint64 line, qreal measureUntil, bool *exact)
{
    Row &row = this->row(line);
    const Run &run = runAt(line, row, -1, measureUntil);
    const bool whole = run.measured >= row.length;
    // A far run can reach the line's end too, but it began at an estimated x, so its width is not
    // exact.
    if (exact)
        *exact = whole && &run == &row.near;
    // Past a run begun far into the line, the rest at the average width from its end.
    const Run &last = row.farUsed ? row.far : row.near;
    // For a line of 100000 columns measured to column 90000 at x 720000, with an average width of
    // 8, this gives 800000.
    return last.measuredX + qreal(row.length - last.measured) * _averageWidth;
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
    // Skips one kind of character, then the spaces after it. In "foo(  bar", column 0 goes to 3
    // and column 3 to 6. On a space neither loop moves, and only the spaces are skipped.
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
    // The spaces go first here, the reverse of the forward step: in "foo(  bar", column 6 goes
    // back to 3 and column 3 to 0.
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
    const Run &run = runAt(line, row, column, -1);
    const Piece &piece = run.pieces.at(pieceAt(run, column));
    if (piece.tab)
        return column + 1;
    const auto text = layout(line, piece);
    // The layout counts from the piece's start, so the column is converted on the way in and out.
    // SkipCharacters steps over a surrogate pair or a letter with its marks as one.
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
    // Looks up the character before the cursor, so that a cursor at a piece's start steps into the
    // piece before: with pieces at 0 and 256, column 256 looks up 255 and asks the first piece for
    // the position before its end.
    const Run &run = runAt(line, row, column - 1, -1);
    const int at = pieceAt(run, column - 1);
    if (at < 0)
        return column - 1;
    const Piece &piece = run.pieces.at(at);
    if (piece.tab)
        return column - 1;
    const auto text = layout(line, piece);
    return piece.column + text->previousCursorPosition(int(column - piece.column), QTextLayout::SkipCharacters);
}

void LineLayouts::draw(QPainter *painter, qint64 line, QPointF origin, qreal left, qreal right,
                       qint64 selectionStart, qint64 selectionEnd, const QPalette &palette)
{
    Row &row = this->row(line);
    // The left edge alone chooses the run, which is then extended to the right edge. All that is
    // drawn thus comes from one run, with x values that fit together.
    Run &run = runAt(line, row, -1, std::max<qreal>(left, 0));
    measure(line, row, run, -1, right);
    QTextCharFormat selected;
    selected.setBackground(palette.brush(QPalette::Highlight));
    selected.setForeground(palette.brush(QPalette::HighlightedText));
    // An empty line has no piece and gives -1; raised to 0, the loop ends at once.
    for (int i = std::max(0, pieceAtX(run, left)); i < run.pieces.size(); ++i) {
        const Piece &piece = run.pieces.at(i);
        if (piece.x >= right)
            break;
        // The selection is clipped to the piece: columns 300 to 600 on a piece from 256 to 512
        // leave 300 to 512, which the layout gets as start 44 and length 212. If from is not below
        // to, nothing in the piece is selected.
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
    if (selectionEnd > row.length && selectionStart <= row.length && run.measured >= row.length && run.measuredX < right)
        painter->fillRect(QRectF(origin.x() + run.measuredX, origin.y(), _averageWidth, _lineHeight),
                          palette.brush(QPalette::Highlight));
}
