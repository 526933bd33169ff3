/*
 * Shows a PageText in a scrolling viewport and turns keys, input method text, mouse, clipboard and
 * drops into edits and cursor moves. Changes of the text go through edit(), takeStep() or the two
 * file loaders, which first complete what the clipboard was offered, then change the page, then
 * drop stale layouts, and only then scroll, measure and emit signals. The cursor and the anchor
 * are code unit positions in the whole text, and the selection is what lies between them. Lines
 * are not wrapped: the vertical scroll bar counts lines and the horizontal one pixels, its range
 * growing as wider lines come into view.
 */
#include "text_edit.h"

#include "text_print.h"
#include "clipboard_text.h"

#include "constants.h"
#include "dialogs.h"
#include "file_messages.h"
#include "memory_step.h"
#include "page_dialogs.h"
#include "print_target.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The room around the text, as the toolkit's text editors leave it.
constexpr int margin = 4;
// Characters of a line looked at around a position for the word under it.
constexpr int wordWindow = 256;

// The keys that move the cursor, with Shift selecting.
struct Movement
{
    // Matched with QKeyEvent::matches, so the platform's own bindings decide which keys these are.
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation operation;
    QTextCursor::MoveMode mode;
};
// movementKey() takes the first entry that matches and looks no further, while event() only asks
// whether one matches. A key that is to move the cursor therefore has to be listed here to win
// over a shortcut of the window.
const Movement movements[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::Right, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousChar, QTextCursor::Left, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextChar, QTextCursor::Right, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToNextWord, QTextCursor::WordRight, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousWord, QTextCursor::WordLeft, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextWord, QTextCursor::WordRight, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousWord, QTextCursor::WordLeft, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousLine, QTextCursor::Up, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up, QTextCursor::KeepAnchor},
    // Pages, told apart by their keys below.
    {QKeySequence::MoveToNextPage, QTextCursor::NextBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousPage, QTextCursor::PreviousBlock, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextPage, QTextCursor::NextBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousPage, QTextCursor::PreviousBlock, QTextCursor::KeepAnchor},
};

// The standard keys a page handles itself, before any shortcut of the window.
const QKeySequence::StandardKey ownKeys[] = {
    QKeySequence::Undo,   QKeySequence::Redo,          QKeySequence::Cut,
    QKeySequence::Copy,   QKeySequence::Paste,         QKeySequence::SelectAll,
    QKeySequence::Delete, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfLine, QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator,
};

// Whether a key's text goes into the page, as the toolkit's text editors take it: a format
// character (a joiner, a direction mark, a soft hyphen, a zero-width space; some systems type
// them with Ctrl+Shift) whatever the modifiers; with Ctrl alone or Ctrl and Shift nothing else;
// otherwise a printable character, one for private use, a character outside the basic plane (a
// surrogate pair) or a tab.
bool typed_text(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    // Only the first character (or surrogate pair) decides for the whole text of the event. A
    // carriage return or an escape fails the last test, as a control character is not printable.
    const QChar first = text.at(0);
    if (first.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Compared for equality rather than tested as flags: Ctrl with Alt, which some layouts send
    // for AltGr, goes on to the test of the character and can still type.
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return first.isPrint() || first.category() == QChar::Other_PrivateUse
           || (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) || first == QLatin1Char('\t');
}

// The word a double click at `at` selects in `line` (or in a part of a line, which ends where the
// line does when `lineEnds`), as the toolkit's text editors select it: from the start of the word
// or run of separators that holds the character after `at` (back over spaces before it), to that
// word's or run's end; nothing at the end of a line after a space or a separator, nor on an empty
// line.
std::pair<int, int> word_at(const QString &line, int at, bool lineEnds)
{
    // In "foo bar", a click at 1 gives {0, 3}. At 3, before the space, the start goes from 4 back
    // over the space and then over the word to 0, so it gives {0, 3} too. At 4 it gives {4, 7}.
    const int size = line.size();
    const auto space = [&line](int i) { return line.at(i).isSpace(); };
    const auto separator = [&line](int i) { return LineLayouts::wordSeparator(line.at(i)); };
    if (size == 0 || (at == size && lineEnds && (space(at - 1) || separator(at - 1))))
        return {at, at};
    // One past the character after `at`, so that the backward loops below look at that character
    // first. At the very end there is none, and they begin with the last one.
    int start = at < size ? at + 1 : at;
    if (at == 0) {
        start = 0;
    } else {
        while (start > 0 && space(start - 1))
            --start;
        if (start > 0 && separator(start - 1)) {
            while (start > 0 && separator(start - 1))
                --start;
        } else {
            while (start > 0 && !space(start - 1) && !separator(start - 1))
                --start;
        }
    }
    // The end is looked for from the start and not from `at`. Where the start stands on a space,
    // as with spaces that begin the line, neither loop moves and the range is empty.
    int end = start;
    if (end < size && separator(end)) {
        while (end < size && separator(end))
            ++end;
    } else {
        while (end < size && !space(end) && !separator(end))
            ++end;
    }
    return {start, end};
}

// A text's line breaks as the page keeps them: one '\n' each, for CR LF, CR and the paragraph
// separator alike.
QString page_lines(QString text)
{
    // CR LF has to go before the lone CR: the other way round "a\r\nb" would become "a\n\nb", with
    // an empty line between the two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
}

} // namespace

// The layouts are made from the page's store, so `_page` has to be declared before `_layouts` in
// the class: members are constructed in the order of their declaration, not of this list. PageText
// swaps the contents of that one store object when a file is loaded, so the object itself stays
// the same.
TextEdit::TextEdit(QWidget *parent)
    : QAbstractScrollArea(parent), _printAction(new QAction(this)), _layouts(_page.text())
{
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    _layouts.setFont(font());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    connect(_printAction, &QAction::triggered, this, &TextEdit::print);
    _printAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // An action's shortcut works only once the action belongs to a widget; being a child of the
    // page is not enough.
    addAction(_printAction);
    updateScrollBars();
}

// What the page offered to the clipboard is made whole before the text it comes from goes.
TextEdit::~TextEdit()
{
    completeOffers();
}

// ---- The text ------------------------------------------------------------------------------

QString TextEdit::saveRefusal(const QString &path, qint64 bytes)
{
    // An empty string means that the text may be saved. A text of exactly `largestFile` bytes
    // still passes.
    if (bytes <= largestFile)
        return QString();
    return tr("File \"%1\" is not saved: its text is %2 bytes, more than the %3 (%4 bytes) that a page opens.")
        .arg(path)
        .arg(bytes)
        .arg(size_text(largestFile))
        .arg(largestFile);
}

// Replaces the text with no way back: the undo steps go, and `text` comes back empty. The cursor
// and selection signals are sent even when both ends stood at 0 before, since the text around them
// is another one.
void TextEdit::setFileText(TextStore &text, const TextFileForm &form)
{
    const bool modifiedBefore = isModified();
    // Has to come before the load: offers still unfinished read their text from the store, which
    // the load empties of it.
    completeOffers();
    _page.load(text, form);
    _cursor = 0;
    _anchor = 0;
    textReplaced();
    showReplacedText();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    emit contentsChanged();
    if (modifiedBefore)
        emit modificationChanged(false);
    emit cursorPositionChanged();
    emit selectionChanged();
}

// Unlike setFileText() this is a step of the undo. The cursor stays at its position as far as the
// new text reaches, and the selection is dropped: from 500 it goes to 300 in a text of 300 code
// units, and undo brings 500 back, because the selection handed to the page is the one from
// before.
void TextEdit::reloadFileText(TextStore &text, const TextFileForm &form)
{
    const bool modifiedBefore = isModified();
    const qint64 cursorBefore = _cursor;
    const qint64 anchorBefore = _anchor;
    completeOffers();
    _page.reload(text, form, PageText::Selection{_cursor, _anchor});
    _cursor = std::min(_cursor, _page.text().size());
    _anchor = _cursor;
    textReplaced();
    followText([this] { showReplacedText(); }, cursorBefore, anchorBefore, modifiedBefore);
}

// Brings the view's state in line with a text that changed as a whole, without drawing or
// measuring. It has to run before anything asks the layouts for a line, as they may hold lines of
// the old text. A `_wantedX` below 0 means that no column is remembered for moving up and down.
void TextEdit::textReplaced()
{
    _layouts.clear();
    _cursor = std::clamp<qint64>(_cursor, 0, _page.text().size());
    _anchor = std::clamp<qint64>(_anchor, 0, _page.text().size());
    _wantedX = -1;
    _widest = 0;
}

void TextEdit::showReplacedText()
{
    // The range comes first: a shorter text may pull the scroll value back, and measureVisible()
    // starts at the line that value names.
    updateScrollBars();
    measureVisible();
    viewport()->update();
}

// A failure of the view's after the text changed must not hide the change from those who follow
// the page (its tab says whether it is modified): they hear of it first, and where even that ran
// out of memory, with the page's next event.
template <typename View>
void TextEdit::followText(View view, qint64 cursorBefore, qint64 anchorBefore, bool modifiedBefore)
{
    // Set before the view runs and cleared only after contentsChanged has been delivered. If both
    // the view and the telling run out of memory, the flag stays set and event() sends the signals
    // later.
    _changeUntold = true;
    try {
        view();
    } catch (const std::bad_alloc &) {
        run_memory_step([&] {
            emit contentsChanged();
            _changeUntold = false;
            announceCursor(cursorBefore, anchorBefore, modifiedBefore);
        });
        // The failure still reaches the caller, after those who follow the page were told of the
        // new text.
        throw;
    }
    emit contentsChanged();
    _changeUntold = false;
    announceCursor(cursorBefore, anchorBefore, modifiedBefore);
}

void TextEdit::setModified(bool modified)
{
    const bool before = isModified();
    // Setting it to true marks no step as the saved one, so undoing does not make the page
    // unmodified again; setting it to false marks the present step.
    _page.setModified(modified);
    if (before != isModified())
        emit modificationChanged(isModified());
}

void TextEdit::setReadOnly(bool readOnly)
{
    // Stored before restartBlink() is called, which reads it and would otherwise leave the timer
    // stopped.
    _readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    if (readOnly)
        _blink.stop();
    else if (hasFocus())
        restartBlink();
    viewport()->update();
}

void TextEdit::setFileStamp(const FileStamp &stamp)
{
    _fileStamp = stamp;
    // A file that does not exist gets the present time, so the property holds a date in either
    // case.
    setProperty("last_modified", stamp.exists ? stamp.modified() : QDateTime::currentDateTime());
}

void TextEdit::setTabStopDistance(qreal distance)
{
    _layouts.setTabDistance(distance);
    // Lines with tabs change their width with the distance, so the widest line known so far no
    // longer counts and is measured again from the lines in view.
    _widest = 0;
    updateScrollBars();
    measureVisible();
    viewport()->update();
}

// ---- Edits -----------------------------------------------------------------------------------

void TextEdit::edit(qint64 position, qint64 count, const QString &text, PageText::EditKind kind)
{
    const TextStore &store = _page.text();
    const bool modifiedBefore = isModified();
    const qint64 cursorBefore = _cursor;
    const qint64 anchorBefore = _anchor;
    const qint64 line = store.lineOf(position);
    const bool sameLine = !text.contains(QLatin1Char('\n')) && store.lineOf(position + count) == line;
    const qint64 column = position - store.lineStart(line);
    completeOffers();
    // May throw std::bad_alloc with the text unchanged. The cursor and the layouts are touched
    // only after it, so they still fit the text then.
    _page.replace(position, count, text, kind, PageText::Selection{_cursor, _anchor});
    if (sameLine)
        _layouts.lineEdited(line, column);
    else
        _layouts.linesChanged(line);
    // The same place as the `after` selection that PageText keeps for the step, so a redo ends
    // where the edit did.
    _cursor = position + text.size();
    _anchor = _cursor;
    _wantedX = -1;
    followText(
        [this] {
            updateScrollBars();
            measureVisible();
            ensureCursorVisible();
            viewport()->update();
            restartBlink();
        },
        cursorBefore, anchorBefore, modifiedBefore);
}

void TextEdit::replaceSelection(const QString &text, PageText::EditKind kind)
{
    // Typing over a selection counts as Other and so does not join the typing before it. The next
    // character does not join it either, as the kinds differ: with "abc" selected, typing x, y, z
    // gives one step for x and one for y and z.
    const qint64 from = std::min(_cursor, _anchor);
    edit(from, std::abs(_cursor - _anchor), text, hasSelection() && kind == PageText::EditKind::Typing ? PageText::EditKind::Other : kind);
}

void TextEdit::removeRange(qint64 from, qint64 to, PageText::EditKind kind)
{
    // An empty range does nothing, which covers Delete at the end of the text and Backspace at its
    // start: there the step of the cursor ends where it began.
    if (from < to)
        edit(from, to - from, QString(), kind);
}

void TextEdit::insertPlainText(const QString &text)
{
    if (_readOnly)
        return;
    // PageText takes '\n' as its only line break, so text from outside goes through page_lines()
    // first.
    replaceSelection(page_lines(text), PageText::EditKind::Other);
}

void TextEdit::undo()
{
    takeStep(true);
}

void TextEdit::redo()
{
    takeStep(false);
}

void TextEdit::takeStep(bool back)
{
    // Nothing is announced when there is no step to take. This also keeps the empty selection that
    // PageText gives in that case from moving the cursor to 0.
    if (_readOnly || !(back ? _page.canUndo() : _page.canRedo()))
        return;
    const bool modifiedBefore = isModified();
    const qint64 cursorBefore = _cursor;
    const qint64 anchorBefore = _anchor;
    completeOffers();
    // If memory runs out here, the cursor is still the old one and the text unchanged, so the step
    // can be asked for again.
    const PageText::Selection selection = back ? _page.undo() : _page.redo();
    _cursor = selection.cursor;
    _anchor = selection.anchor;
    textReplaced();
    followText(
        [this] {
            showReplacedText();
            ensureCursorVisible();
        },
        cursorBefore, anchorBefore, modifiedBefore);
}

void TextEdit::copy()
{
    if (hasSelection())
        offer(QClipboard::Clipboard);
}

// The text of a selection of any size is offered at once and made in steps of a million code
// units while the window serves its events (see ClipboardText).
void TextEdit::offer(QClipboard::Mode mode)
{
    // The place and length are fixed now, so moving the cursor later does not alter what was
    // offered. The text itself is read from the store piece by piece, which is why each change of
    // the text has to call completeOffers() first.
    const qint64 from = std::min(_cursor, _anchor);
    const qint64 count = std::abs(_cursor - _anchor);
    const TextStore *text = &_page.text();
    auto *data = new ClipboardText([text, from, count](QString &made) {
        if (made.capacity() < count)
            made.reserve(int(count));
        // The size of what is made so far is the only record of progress, and true means finished.
        // With steps of 1,000,000 units, a selection of 2,500,000 is done in three calls, ending
        // at 1,000,000, 2,000,000 and 2,500,000.
        const qint64 done = made.size();
        const qint64 take = std::min<qint64>(count - done, ClipboardText::stepUnits);
        made.resize(int(done + take));
        text->copyTo(from + done, take, made.data() + done);
        return done + take >= count;
    });
    // One slot for each clipboard mode. The clipboard owns the data and deletes it when something
    // else is copied; the QPointer then turns null, and completeOffers() passes it over.
    _offered[mode == QClipboard::Selection ? 1 : 0] = data;
    QApplication::clipboard()->setMimeData(data, mode);
}

void TextEdit::completeOffers()
{
    for (const QPointer<ClipboardText> &offered : _offered) {
        if (offered)
            offered->complete();
    }
}

void TextEdit::cut()
{
    if (_readOnly || !hasSelection())
        return;
    // The copy may only have been offered so far; the edit that follows completes it before the
    // text is removed.
    copy();
    replaceSelection(QString(), PageText::EditKind::Other);
}

QString TextEdit::pastedText(const QMimeData *data)
{
    // An empty result stands for nothing to paste, and the callers then leave the page and its
    // selection alone.
    if (!data || !data->hasText())
        return QString();
    return page_lines(data->text());
}

void TextEdit::paste()
{
    if (_readOnly)
        return;
    const QString text = pastedText(QApplication::clipboard()->mimeData());
    if (!text.isEmpty())
        replaceSelection(text, PageText::EditKind::Other);
}

// The view does not scroll to the cursor, which goes to the end of the text: what the user was
// looking at stays in sight.
void TextEdit::selectAll()
{
    const qint64 cursorBefore = _cursor;
    const qint64 anchorBefore = _anchor;
    _anchor = 0;
    _cursor = _page.text().size();
    _page.closeStep();
    viewport()->update();
    announceCursor(cursorBefore, anchorBefore, isModified());
}

QString TextEdit::selectedText() const
{
    return _page.text().text(std::min(_cursor, _anchor), std::abs(_cursor - _anchor));
}

void TextEdit::offerSelection()
{
    // Only systems with a separate clipboard for the mouse selection, such as X11, support this;
    // elsewhere it does nothing.
    if (hasSelection() && QApplication::clipboard()->supportsSelection())
        offer(QClipboard::Selection);
}

// ---- The cursor ------------------------------------------------------------------------------

qint64 TextEdit::cursorLine() const
{
    return _page.text().lineOf(_cursor);
}

qint64 TextEdit::cursorColumn() const
{
    return _cursor - _page.text().lineStart(cursorLine());
}

qint64 TextEdit::positionOf(qint64 line, qint64 column) const
{
    const TextStore &text = _page.text();
    // The line is brought into range before its length is asked for. There has to be at least one
    // line, even in an empty text, as std::clamp needs an upper bound that is not below the lower
    // one.
    line = std::clamp<qint64>(line, 0, text.lineCount() - 1);
    return text.lineStart(line) + std::clamp<qint64>(column, 0, text.lineLength(line));
}

// Compares with the state from before the change and sends only what differs. The selection is
// compared by its two ends, whichever of them the cursor is at: going from cursor 3, anchor 7 to
// cursor 7, anchor 3 moves the cursor but does not change the selection. A bare cursor that moves
// changes no selection either.
void TextEdit::announceCursor(qint64 cursorBefore, qint64 anchorBefore, bool modifiedBefore)
{
    if (modifiedBefore != isModified())
        emit modificationChanged(isModified());
    if (_cursor != cursorBefore)
        emit cursorPositionChanged();
    const bool hadSelection = cursorBefore != anchorBefore;
    if ((hadSelection || hasSelection())
        && (std::min(_cursor, _anchor) != std::min(cursorBefore, anchorBefore)
            || std::max(_cursor, _anchor) != std::max(cursorBefore, anchorBefore)))
        emit selectionChanged();
}

void TextEdit::placeCursor(qint64 position, QTextCursor::MoveMode mode, bool keepX)
{
    const qint64 cursorBefore = _cursor;
    const qint64 anchorBefore = _anchor;
    _cursor = std::clamp<qint64>(position, 0, _page.text().size());
    if (mode == QTextCursor::MoveAnchor)
        _anchor = _cursor;
    if (!keepX)
        _wantedX = -1;
    // Only a real move ends the step of the undo. A click where the cursor already stands lets the
    // typing go on as one step.
    if (_cursor != cursorBefore || _anchor != anchorBefore)
        _page.closeStep();
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    announceCursor(cursorBefore, anchorBefore, isModified());
}

void TextEdit::setCursorPosition(qint64 position, QTextCursor::MoveMode mode)
{
    placeCursor(position, mode);
}

qint64 TextEdit::verticalStep(int lines)
{
    const TextStore &text = _page.text();
    const qint64 line = cursorLine();
    const qint64 target = std::clamp<qint64>(line + lines, 0, text.lineCount() - 1);
    // Also the case of the first or last line, where the clamp leaves the target at the cursor's
    // own line; the column stays and none is remembered.
    if (target == line)
        return _cursor;
    // The x is taken from the line where the vertical movement began and kept until another kind
    // of move resets it. Going down from a long line over a line of 3 characters and on to a long
    // one thus comes back to the old x rather than staying at column 3.
    if (_wantedX < 0)
        _wantedX = _layouts.columnToX(line, _cursor - text.lineStart(line));
    return positionOf(target, _layouts.xToColumn(target, _wantedX));
}

// Gives the position a move would lead to without moving the cursor, so the deleting keys use it
// for the other end of their range. `count` matters only for Up and Down. Line and block mean the
// same, as a line is not wrapped.
qint64 TextEdit::stepped(QTextCursor::MoveOperation operation, int count)
{
    const TextStore &text = _page.text();
    const qint64 line = cursorLine();
    const qint64 column = _cursor - text.lineStart(line);
    const qint64 length = text.lineLength(line);
    const bool word = operation == QTextCursor::WordLeft || operation == QTextCursor::WordRight
                      || operation == QTextCursor::PreviousWord || operation == QTextCursor::NextWord;
    switch (operation) {
    case QTextCursor::Start:
        return 0;
    case QTextCursor::End:
        return text.size();
    case QTextCursor::StartOfLine:
    case QTextCursor::StartOfBlock:
        return text.lineStart(line);
    case QTextCursor::EndOfLine:
    case QTextCursor::EndOfBlock:
        return text.lineStart(line) + length;
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
    case QTextCursor::WordLeft:
    case QTextCursor::PreviousWord:
        if (column > 0)
            return text.lineStart(line) + _layouts.previousColumn(line, column, word);
        // At a line's start a step left, by character or by word, crosses just the line break: to
        // the end of the line before, and to 0 on the first line.
        return line > 0 ? text.lineEnd(line - 1) : 0;
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
    case QTextCursor::WordRight:
    case QTextCursor::NextWord:
        if (column < length)
            return text.lineStart(line) + _layouts.nextColumn(line, column, word);
        return line + 1 < text.lineCount() ? text.lineStart(line + 1) : text.size();
    case QTextCursor::Up:
        return verticalStep(-count);
    case QTextCursor::Down:
        return verticalStep(count);
    default:
        return _cursor;
    }
}

void TextEdit::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    // Up and Down keep the remembered x; other moves make placeCursor() forget it.
    const bool vertical = operation == QTextCursor::Up || operation == QTextCursor::Down;
    placeCursor(stepped(operation), mode, vertical);
}

QRect TextEdit::cursorRect(qint64 position) const
{
    const TextStore &text = _page.text();
    position = std::clamp<qint64>(position, 0, text.size());
    const qint64 line = text.lineOf(position);
    const qreal x = _layouts.columnToX(line, position - text.lineStart(line));
    const QPoint origin = lineOrigin(line);
    return QRect(origin.x() + int(std::floor(x)), origin.y(), 1, _layouts.lineHeight());
}

QPoint TextEdit::lineOrigin(qint64 line) const
{
    // Negative for a line above the view, which gives a place above the viewport.
    const qint64 rows = line - firstVisibleLine();
    return QPoint(margin - horizontalScrollBar()->value(),
                  int(std::clamp<qint64>(margin + rows * _layouts.lineHeight(), -(1 << 30), 1 << 30)));
}

qint64 TextEdit::positionAt(QPoint point) const
{
    const TextStore &text = _page.text();
    const int height = _layouts.lineHeight();
    const int y = point.y() - margin;
    const qint64 rows = y < 0 ? -1 - (-y - 1) / height : y / height;
    const qint64 line = std::clamp<qint64>(firstVisibleLine() + rows, 0, text.lineCount() - 1);
    const qreal x = point.x() - margin + horizontalScrollBar()->value();
    return text.lineStart(line) + _layouts.xToColumn(line, x);
}

// ---- The view --------------------------------------------------------------------------------

int TextEdit::visibleLines() const
{
    // Lines that fit whole, below the margin: 100 pixels with lines of 16 give 96 / 16 = 6. At
    // least 1, so that a tiny viewport still has a page to scroll by.
    return std::max(1, (viewport()->height() - margin) / _layouts.lineHeight());
}

qint64 TextEdit::firstVisibleLine() const
{
    // The bar's value is a line number, not a distance in pixels.
    return verticalScrollBar()->value();
}

void TextEdit::updateScrollBars()
{
    const int lines = visibleLines();
    const qint64 lineCount = _page.text().lineCount();
    QScrollBar *vertical = verticalScrollBar();
    // The last value puts the last line at the bottom of the view: 100 lines with 6 in sight give
    // a range of 0 to 94.
    vertical->setRange(0, int(std::clamp<qint64>(lineCount - lines, 0, INT_MAX)));
    vertical->setPageStep(lines);
    QScrollBar *horizontal = horizontalScrollBar();
    // The margin on both sides and one pixel for a cursor at the line's end. A widest line of
    // 500.2 needs 501 + 8 + 1 = 510 pixels, so a viewport of 400 can scroll by 110.
    const qint64 wide = qint64(std::ceil(_widest)) + 2 * margin + 1;
    horizontal->setRange(0, int(std::clamp<qint64>(wide - viewport()->width(), 0, INT_MAX)));
    horizontal->setPageStep(viewport()->width());
}

void TextEdit::measureVisible()
{
    const qint64 first = firstVisibleLine();
    // One line more than fit whole, for the one that may show in part at the bottom.
    const qint64 last = std::min(first + visibleLines() + 1, _page.text().lineCount());
    const qreal right = horizontalScrollBar()->value() + viewport()->width();
    qreal widest = _widest;
    for (qint64 line = first; line < last; ++line)
        widest = std::max(widest, _layouts.width(line, right));
    // `_widest` only grows here. It is stored before the bars are updated, as a new range may move
    // the bar and come back through scrollContentsBy(); that inner call then finds nothing wider
    // unless other lines came into view, so the calls come to an end.
    if (widest > _widest) {
        _widest = widest;
        updateScrollBars();
    }
}

void TextEdit::ensureCursorVisible()
{
    const qint64 line = cursorLine();
    QScrollBar *vertical = verticalScrollBar();
    const int lines = visibleLines();
    if (line < vertical->value())
        vertical->setValue(int(line));
    else if (line >= vertical->value() + lines)
        vertical->setValue(int(std::min<qint64>(line - lines + 1, INT_MAX)));
    const qreal x = _layouts.columnToX(line, cursorColumn());
    // The range has to grow before the value is set below, because a scroll bar cuts a value to
    // its range. The cursor may stand further right than anything measured so far.
    if (x > _widest) {
        _widest = x;
        updateScrollBars();
    }
    QScrollBar *horizontal = horizontalScrollBar();
    // The room left for text by both margins and the cursor's own pixel. In a viewport of 400 that
    // is 391, so a cursor at x 500.2 scrolls to 501 - 391 = 110, just the end of the range
    // updateScrollBars() gives for that width.
    const int width = viewport()->width() - 2 * margin - 1;
    if (x < horizontal->value())
        horizontal->setValue(int(std::floor(x)));
    else if (x > horizontal->value() + width)
        horizontal->setValue(int(std::ceil(x)) - width);
}

void TextEdit::restartBlink()
{
    // Shown at once after each move or edit, so that the cursor can be followed while a key is
    // held down.
    _cursorShown = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time is a whole cycle of on and off, so the timer runs at half of it: 1000 ms
    // switch the cursor every 500. Zero or less means no blinking, and the cursor then stays
    // shown.
    if (flash > 0 && hasFocus() && !_readOnly)
        _blink.start(flash / 2, this);
    else
        _blink.stop();
}

void TextEdit::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QRect area = event->rect();
    const TextStore &text = _page.text();
    const int height = _layouts.lineHeight();
    const qint64 first = firstVisibleLine() + std::max(0, area.top() - margin) / height;
    const qint64 selectionStart = std::min(_cursor, _anchor);
    const qint64 selectionEnd = std::max(_cursor, _anchor);
    // Looked up once and then carried along by each line's length and its break, which spares a
    // search for every line drawn.
    qint64 start = text.lineStart(first);
    for (qint64 line = first; line < text.lineCount(); ++line) {
        const QPoint origin = lineOrigin(line);
        if (origin.y() > area.bottom())
            break;
        // The selection is handed over relative to the line, so its ends may be negative or past
        // the line's end: a selection from 5 to 20 is -5 to 10 for a line that starts at 10.
        _layouts.draw(&painter, line, origin, area.left() - origin.x(), area.right() + 1 - origin.x(),
                      selectionStart - start, selectionEnd - start, palette());
        start += text.lineLength(line) + 1;
    }
    if (!_readOnly && hasFocus() && (_cursorShown || !_preedit.isEmpty())) {
        const QRect cursor = cursorRect();
        // Text still being composed is painted over the page at the cursor and is not part of the
        // page's text, so neither the undo nor the layouts know of it.
        if (!_preedit.isEmpty()) {
            QFont underlined = font();
            underlined.setUnderline(true);
            painter.setFont(underlined);
            // drawText() takes the baseline, not the top of the line, hence the ascent.
            painter.drawText(QPointF(cursor.left(), cursor.top() + QFontMetricsF(font()).ascent()), _preedit);
        }
        if (_cursorShown)
            painter.fillRect(cursor, palette().color(QPalette::Text));
    }
}

void TextEdit::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    measureVisible();
}

void TextEdit::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    updateScrollBars();
    measureVisible();
}

void TextEdit::scrollContentsBy(int, int)
{
    // The distances are not used, as the vertical bar moves in lines and not in pixels: the
    // viewport is painted anew. Lines that came into view may be wider than those seen before, so
    // they are measured first.
    measureVisible();
    viewport()->update();
}

void TextEdit::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        _layouts.setFont(font());
        _widest = 0;
        updateScrollBars();
        measureVisible();
        viewport()->update();
    }
}

// A page that takes no typing zooms with Ctrl and the wheel, as the toolkit's viewers do.
void TextEdit::wheelEvent(QWheelEvent *event)
{
    if (_readOnly && (event->modifiers() & Qt::ControlModifier)) {
        // Wheels report 120 for one notch, so a notch is one point, and a finer wheel sending 60
        // changes the size by half a point.
        const qreal steps = event->angleDelta().y() / 120.0;
        QFont zoomed = font();
        // A font set in pixels has a point size of -1, and is zoomed by whole pixels instead.
        if (zoomed.pointSizeF() > 0)
            zoomed.setPointSizeF(std::max<qreal>(1, zoomed.pointSizeF() + steps));
        else
            zoomed.setPixelSize(std::max(1, zoomed.pixelSize() + int(std::lround(steps))));
        // Arrives in changeEvent() as a font change, which lays the text out and measures it
        // again.
        setFont(zoomed);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TextEdit::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void TextEdit::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    _blink.stop();
    viewport()->update();
}

void TextEdit::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == _blink.timerId()) {
        _cursorShown = !_cursorShown;
        viewport()->update(cursorRect());
    } else if (event->timerId() == _autoScroll.timerId()) {
        // The pointer is asked for its place because no mouse events come while it is held still
        // outside the viewport. The selection follows after the scrolling, so that it reaches the
        // line that has just come into view.
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        const QRect inside = viewport()->rect();
        if (at.y() < inside.top())
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (at.y() > inside.bottom())
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        if (at.x() < inside.left())
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (at.x() > inside.right())
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        if (_selecting)
            placeCursor(positionAt(at), QTextCursor::KeepAnchor);
    } else if (event->timerId() == _tripleClick.timerId()) {
        // Started for one interval only: once it is stopped, the next press is an ordinary click
        // and not a third one.
        _tripleClick.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// ---- Keys --------------------------------------------------------------------------------------

bool TextEdit::event(QEvent *event)
{
    // Sends what followText() could not. The flag goes only after contentsChanged has been
    // delivered, so another failure leaves it for the event after. The modified state from before
    // is no longer known here, so its signal is sent without comparing.
    if (_changeUntold) {
        emit contentsChanged();
        _changeUntold = false;
        emit modificationChanged(isModified());
    }
    // The page's own keys go before the window's shortcuts, as in any text editor.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool own = false;
        for (const Movement &movement : movements)
            own = own || key->matches(movement.key);
        for (QKeySequence::StandardKey standard : ownKeys)
            own = own || key->matches(standard);
        // Shift, the keypad and the layout's group switch belong to ordinary typing. With Ctrl,
        // Alt or Meta left over, text alone does not make a key the page's own.
        const Qt::KeyboardModifiers modifiers =
            key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
        own = own || (modifiers == Qt::NoModifier && typed_text(key));
        own = own || key->key() == Qt::Key_Backspace;
        if (own) {
            // Accepting the override makes Qt deliver the key as a normal key press instead of
            // triggering a shortcut.
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// True means that the key was used and keyPressEvent() is to stop; the event itself is left
// ignored, so it still goes on to the parent widget.
bool TextEdit::viewerKey(QKeyEvent *event)
{
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    switch (event->key()) {
    case Qt::Key_G:
        if (event->modifiers() & Qt::ShiftModifier)
            vertical->setValue(vertical->maximum());
        else
            vertical->setValue(vertical->minimum());
        break;
    case Qt::Key_H:
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
        break;
    case Qt::Key_J:
        vertical->setValue(vertical->value() + vertical->singleStep());
        break;
    case Qt::Key_K:
        vertical->setValue(vertical->value() - vertical->singleStep());
        break;
    case Qt::Key_L:
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
        break;
    case Qt::Key_Q:
        event->ignore();
        // Nothing of the page is touched after this signal, as its receivers may close the page.
        emit closeCurrentPage();
        return true;
    default:
        return false;
    }
    // The letter itself goes on as any key would on a page that takes no typing.
    event->ignore();
    return true;
}

bool TextEdit::movementKey(QKeyEvent *event)
{
    for (const Movement &movement : movements) {
        if (!event->matches(movement.key))
            continue;
        if (movement.operation == QTextCursor::NextBlock || movement.operation == QTextCursor::PreviousBlock) {
            // A page: the cursor goes down or up as many lines as make the viewport's height
            // (the toolkit's editors go to the first line at least that far), the view by the
            // lines in sight; on the last or first line nothing moves, a selection stays.
            const bool down = movement.operation == QTextCursor::NextBlock;
            const qint64 line = cursorLine();
            // The key counts as used even when nothing moves, so that it does not fall through to
            // the editing keys or to the tab widget.
            if (down ? line + 1 >= _page.text().lineCount() : line == 0)
                return true;
            const int lines = visibleLines();
            const int height = _layouts.lineHeight();
            // Rounded up, while visibleLines() rounds down: a viewport of 100 pixels with lines of
            // 16 moves the cursor by 115 / 16 = 7 lines and the view by 6.
            const int cursorLines = std::max(1, (viewport()->height() + height - 1) / height);
            QScrollBar *vertical = verticalScrollBar();
            const int value = vertical->value();
            const qint64 position = stepped(down ? QTextCursor::Down : QTextCursor::Up, cursorLines);
            // The view moves by its own page first; placeCursor() then scrolls only by what is
            // still missing to show the cursor.
            vertical->setValue(value + (down ? lines : -lines));
            placeCursor(position, movement.mode, true);
            return true;
        }
        // Up on the first line and Down on the last move nothing, a selection stays.
        if (movement.mode == QTextCursor::MoveAnchor
            && ((movement.operation == QTextCursor::Up && cursorLine() == 0)
                || (movement.operation == QTextCursor::Down && cursorLine() + 1 >= _page.text().lineCount())))
            return true;
        // Left and Right without Shift first leave a selection at its edge.
        if (movement.mode == QTextCursor::MoveAnchor && hasSelection()
            && (movement.operation == QTextCursor::Left || movement.operation == QTextCursor::Right)) {
            placeCursor(movement.operation == QTextCursor::Left ? std::min(_cursor, _anchor) : std::max(_cursor, _anchor),
                        QTextCursor::MoveAnchor);
            return true;
        }
        moveCursor(movement.operation, movement.mode);
        // Offered once the selection stands, as on releasing the mouse, so that a middle click
        // elsewhere can paste it.
        if (movement.mode == QTextCursor::KeepAnchor)
            offerSelection();
        return true;
    }
    return false;
}

// The order of the tests matters: each deleting key is first tried without a selection, and what
// remains of them further down therefore has one and removes just that. Called only for a page
// that takes typing.
bool TextEdit::editingKey(QKeyEvent *event)
{
    using Kind = PageText::EditKind;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)
               || event->matches(QKeySequence::InsertLineSeparator)) {
        replaceSelection(QStringLiteral("\n"), Kind::Other);
    } else if (event->matches(QKeySequence::Delete) && !hasSelection()) {
        // At a line's end the next character is the line break, so this joins the next line to
        // this one.
        removeRange(_cursor, stepped(QTextCursor::NextCharacter), Kind::DeletingForward);
    } else if (event->matches(QKeySequence::DeleteEndOfWord) && !hasSelection()) {
        removeRange(_cursor, stepped(QTextCursor::NextWord), Kind::Other);
    } else if (event->matches(QKeySequence::DeleteStartOfWord) && !hasSelection()) {
        removeRange(stepped(QTextCursor::PreviousWord), _cursor, Kind::Other);
    } else if (event->matches(QKeySequence::DeleteEndOfLine) && !hasSelection()) {
        const qint64 end = stepped(QTextCursor::EndOfLine);
        // At the line's end there is nothing left to remove in it, so the break goes instead: in
        // "ab\ncd" the key at 1 removes "b", and at 2 it removes the break.
        removeRange(_cursor, end > _cursor ? end : stepped(QTextCursor::NextCharacter), Kind::Other);
    } else if (event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord)
               || event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfLine)
               || (event->key() == Qt::Key_Backspace && hasSelection())) {
        replaceSelection(QString(), Kind::Other);
    } else if (event->key() == Qt::Key_Backspace && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
        // One code point back: a combined character loses its last part, as in the toolkit's editors.
        qint64 from = _cursor - 1;
        // A character outside the basic plane takes two code units, and removing only the second
        // would leave a broken half. With such a pair at 0 and 1 and the cursor at 2, `from` goes
        // from 1 to 0.
        if (from > 0 && _page.text().at(from).isLowSurrogate() && _page.text().at(from - 1).isHighSurrogate())
            --from;
        // At the start of the text `from` is -1 and becomes 0, so the range is empty and nothing
        // is removed, but the key still counts as used.
        removeRange(std::max<qint64>(from, 0), _cursor, Kind::DeletingBack);
    } else {
        return false;
    }
    return true;
}

void TextEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // A Tab without Ctrl goes on from here and is typed into the page as a tab character.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        if (modifiers & Qt::ControlModifier) {
            // Ctrl+Shift+Tab arrives as Backtab on some platforms.
            if ((modifiers & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab)
                emit switchToPreviousTab();
            else
                emit switchToNextTab();
            return;
        }
    }
    // The property is separate from `_readOnly`: only pages that carry it get the letter keys for
    // scrolling and closing, and these are tried before anything else.
    if (property("read_only").toBool() && viewerKey(event))
        return;
    if (_readOnly) {
        // A page that takes no typing scrolls with the keys, copies and selects all.
        if (event->matches(QKeySequence::Copy)) {
            copy();
        } else if (event->matches(QKeySequence::SelectAll)) {
            selectAll();
        } else if (event->key() == Qt::Key_Space && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
            verticalScrollBar()->triggerAction(modifiers & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                                             : QAbstractSlider::SliderPageStepAdd);
        } else if (event->key() == Qt::Key_Home && modifiers == Qt::NoModifier) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        } else if (event->key() == Qt::Key_End && modifiers == Qt::NoModifier) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        } else {
            QAbstractScrollArea::keyPressEvent(event);
        }
        return;
    }
    // Moves and edits come before typing, as the text of keys such as Return or Backspace is no
    // guide to what they do.
    if (movementKey(event) || editingKey(event))
        return;
    if (typed_text(event)) {
        replaceSelection(page_lines(event->text()), PageText::EditKind::Typing);
        return;
    }
    // Anything else is the tab widget's (Ctrl+S, F5, Ctrl+W, ...).
    event->ignore();
}

void TextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (_readOnly) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0 && !hasSelection()) {
            // The start is counted from the cursor, and is worked out before setSelection() moves
            // the cursor. With the cursor at 10, a start of -3 and a length of 3, positions 7 to
            // 10 are selected and then replaced by the committed text. A selection the user
            // already has is replaced instead.
            const qint64 from = std::max<qint64>(0, _cursor + event->replacementStart());
            setSelection(from, std::min(_page.text().size(), from + event->replacementLength()));
        }
        replaceSelection(event->commitString(), PageText::EditKind::Typing);
    }
    // Each event brings the whole composed text anew, so an empty one ends the composing.
    _preedit = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant TextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !_readOnly;
    case Qt::ImCursorRectangle:
        // cursorRect() is in the viewport's coordinates, while the input method asks for the
        // widget's.
        return QRect(viewport()->mapToParent(cursorRect().topLeft()), cursorRect().size());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        // Counted from the start of the surrounding text given below, which begins at most
        // `wordWindow` before the cursor; the three answers have to use the same start. At column
        // 1000 that text begins at 744 and the cursor is at 256 in it; at column 40 it begins at 0
        // and the cursor is at 40.
        return int(std::min<qint64>(cursorColumn(), wordWindow));
    case Qt::ImAnchorPosition: {
        // In the surrounding text: the cursor's place there when the anchor is not.
        const qint64 surroundingStart = _cursor - std::min<qint64>(cursorColumn(), wordWindow);
        const qint64 anchor = _anchor - surroundingStart;
        return int(anchor >= 0 && anchor <= 2 * wordWindow ? anchor : _cursor - surroundingStart);
    }
    case Qt::ImSurroundingText: {
        const qint64 column = cursorColumn();
        const qint64 from = column - std::min<qint64>(column, wordWindow);
        return _page.text().lineText(cursorLine(), from, 2 * wordWindow);
    }
    case Qt::ImCurrentSelection:
        // A longer selection is given as empty rather than copied in full each time the input
        // method asks.
        return hasSelection() && std::abs(_cursor - _anchor) <= wordWindow ? selectedText() : QString();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- The mouse ---------------------------------------------------------------------------------

void TextEdit::unitBounds(qint64 position, int unit, qint64 *start, qint64 *end) const
{
    const TextStore &text = _page.text();
    const qint64 line = text.lineOf(position);
    const qint64 lineStart = text.lineStart(line);
    if (unit == 2) {
        // The line with its line break, as the toolkit's editors take a line.
        *start = lineStart;
        *end = line + 1 < text.lineCount() ? text.lineStart(line + 1) : text.size();
        return;
    }
    const qint64 column = position - lineStart;
    // Only a window of the line is looked at, so a line of any length costs the same. At column
    // 1000 it begins at 744 and the position is 256 in it; a word reaching beyond the window is
    // cut at its edge.
    const qint64 from = std::max<qint64>(0, column - wordWindow);
    const QString around = text.lineText(line, from, 2 * wordWindow);
    const int at = int(column - from);
    // Tells word_at() whether the window ends because the line does, as only there a click after a
    // space finds no word.
    const bool lineEnds = from + around.size() == text.lineLength(line);
    const auto [begin, finish] = word_at(around, at, lineEnds);
    *start = lineStart + from + begin;
    *end = lineStart + from + finish;
}

void TextEdit::selectUnitAt(qint64 position, int unit)
{
    // The bounds are kept as the first unit, which stays selected while the mouse is dragged on.
    unitBounds(position, unit, &_unitStart, &_unitEnd);
    // Where nothing was selected (an empty line, a line's end after a space) there is no unit to
    // extend by.
    _selectionUnit = _unitStart < _unitEnd ? unit : 0;
    setSelection(_unitStart, _unitEnd);
}

// The mouse held after a double click, at `position` and `x` (of its line): over the first word
// that word stays selected; over another word the selection reaches from the first word's far
// edge to the edge of this word nearer to the mouse; between words it stays as it is.
void TextEdit::extendByWords(qint64 position, qreal x)
{
    if (position >= _unitStart && position <= _unitEnd) {
        setSelection(_unitStart, _unitEnd);
        return;
    }
    qint64 start = 0;
    qint64 end = 0;
    unitBounds(position, 1, &start, &end);
    if (start == end)
        return;
    const TextStore &text = _page.text();
    const qint64 line = text.lineOf(start);
    const qint64 lineStart = text.lineStart(line);
    const qreal startX = _layouts.columnToX(line, start - lineStart);
    const qreal endX = _layouts.columnToX(line, end - lineStart);
    // The position found is the one nearest to the mouse, which may lie past the end of the line
    // or beside the word; only a mouse really over the word extends the selection.
    if (x < startX || x > endX)
        return;
    // The anchor is the far edge of the first word. In "one two three", begun on "two" (4 to 7),
    // the mouse on the left half of "three" selects 4 to 8 and on the right half 4 to 13; near the
    // start of "one" the anchor is 7 and the cursor 0.
    setSelection(position < _unitEnd ? _unitEnd : _unitStart, x - startX < endX - x ? start : end);
}

void TextEdit::setSelection(qint64 anchor, qint64 cursor)
{
    const qint64 size = _page.text().size();
    const qint64 cursorBefore = _cursor;
    const qint64 anchorBefore = _anchor;
    _anchor = std::clamp<qint64>(anchor, 0, size);
    _cursor = std::clamp<qint64>(cursor, 0, size);
    _wantedX = -1;
    // Unlike placeCursor() this ends the undo step even if nothing moved.
    _page.closeStep();
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    announceCursor(cursorBefore, anchorBefore, isModified());
}

void TextEdit::mousePressEvent(QMouseEvent *event)
{
    const qint64 position = positionAt(event->pos());
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QApplication::clipboard();
        if (!_readOnly && clipboard->supportsSelection()) {
            const QString text = pastedText(clipboard->mimeData(QClipboard::Selection));
            if (!text.isEmpty()) {
                // Drops the selection first, so that the text is inserted at the mouse and does
                // not replace what was selected. With nothing to paste the cursor stays where it
                // was.
                placeCursor(position, QTextCursor::MoveAnchor);
                replaceSelection(text, PageText::EditKind::Other);
            }
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A third press, soon enough after the double click and close enough to it, takes the whole
    // line.
    if (_tripleClick.isActive()
        && (event->pos() - _tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        _tripleClick.stop();
        selectUnitAt(position, 2);
        _selecting = true;
        return;
    }
    const qint64 from = std::min(_cursor, _anchor);
    const qint64 to = std::max(_cursor, _anchor);
    // A press inside the selection may be the start of a drag, so the selection is kept for now.
    // Moving far enough starts the drag, and releasing before that makes it a plain click. With
    // Shift the press extends the selection instead.
    if (hasSelection() && position >= from && position < to && !(event->modifiers() & Qt::ShiftModifier)) {
        _dragPending = true;
        _pressPoint = event->pos();
        return;
    }
    _selectionUnit = 0;
    _selecting = true;
    placeCursor(position, event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
}

void TextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _dragPending = false;
    selectUnitAt(positionAt(event->pos()), 1);
    // A double click that found no word selects nothing while the mouse moves either.
    _selecting = _selectionUnit != 0;
    _tripleClickPoint = event->pos();
    _tripleClick.start(QApplication::doubleClickInterval(), this);
}

void TextEdit::mouseMoveEvent(QMouseEvent *event)
{
    if (_dragPending) {
        if ((event->pos() - _pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            _dragPending = false;
            startDrag();
        }
        return;
    }
    if (!_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Outside the viewport a timer keeps scrolling, even when the mouse rests; back inside, moving
    // the mouse is enough.
    if (viewport()->rect().contains(event->pos()))
        _autoScroll.stop();
    else if (!_autoScroll.isActive())
        _autoScroll.start(50, this);
    const qint64 position = positionAt(event->pos());
    if (_selectionUnit == 0) {
        placeCursor(position, QTextCursor::KeepAnchor);
        return;
    }
    if (_selectionUnit == 1) {
        // The same conversion as in positionAt(): from the viewport to the line's own x, with the
        // scrolling added.
        extendByWords(position, event->pos().x() - margin + horizontalScrollBar()->value());
        return;
    }
    // Lines: the first one stays selected, and the selection reaches whole lines.
    qint64 start = 0;
    qint64 end = 0;
    unitBounds(position, _selectionUnit, &start, &end);
    // Going up, the anchor changes to the end of the first line so that this line stays selected.
    // With the first line at 10 to 20, the mouse on the line at 0 to 10 selects from 20 back to 0,
    // and on the one at 30 to 40 from 10 to 40.
    if (start < _unitStart)
        setSelection(_unitEnd, start);
    else
        setSelection(_unitStart, std::max(end, _unitEnd));
}

void TextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    _autoScroll.stop();
    // Still pending means that no drag began: this was a click into the selection, which now drops
    // it and places the cursor.
    if (_dragPending) {
        _dragPending = false;
        placeCursor(positionAt(event->pos()), QTextCursor::MoveAnchor);
    }
    if (_selecting && event->button() == Qt::LeftButton) {
        _selecting = false;
        // Offered once, at the end, and not for every move of the mouse.
        offerSelection();
    }
}

void TextEdit::startDrag()
{
    auto *data = new QMimeData;
    // Copied in full, not offered piece by piece as for the clipboard: the page may change while
    // the drag runs, and the target must still get the text as it was.
    data->setText(selectedText());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const qint64 from = std::min(_cursor, _anchor);
    const qint64 to = std::max(_cursor, _anchor);
    // exec() serves events until the drop, and the page may be closed meanwhile. After that
    // nothing of the page may be touched, hence the return before the members are read.
    const PageDialogGuard open(this);
    const Qt::DropAction action = drag->exec(_readOnly ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction);
    if (open.pageClosed())
        return;
    // Moved to another widget: the text goes from here (a move within the page is the drop's).
    if (action == Qt::MoveAction && !_readOnly && drag->target() != viewport() && drag->target() != this)
        removeRange(from, std::min(to, _page.text().size()), PageText::EditKind::Other);
}

void TextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (!_readOnly && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (!_readOnly && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextEdit::dropEvent(QDropEvent *event)
{
    const QString text = pastedText(event->mimeData());
    if (_readOnly || text.isEmpty()) {
        event->ignore();
        return;
    }
    qint64 position = positionAt(event->pos());
    const qint64 from = std::min(_cursor, _anchor);
    const qint64 to = std::max(_cursor, _anchor);
    // The drag came from this page and moves its text, so the selection is what is being dropped.
    const bool within = event->source() == this && event->dropAction() == Qt::MoveAction;
    if (within) {
        // Dropped onto itself, edges included, the text would end where it was, so nothing is done
        // and no undo step is made.
        if (position >= from && position <= to) {
            event->ignore();
            return;
        }
        replaceSelection(QString(), PageText::EditKind::Other);
        // Removing the selection moves what follows it to the left: with 2 to 5 selected, a drop
        // at 9 goes to 6, while one at 1 stays. The removal and the insert are two steps of the
        // undo.
        if (position > to)
            position -= to - from;
    }
    placeCursor(position, QTextCursor::MoveAnchor);
    replaceSelection(text, PageText::EditKind::Other);
    event->acceptProposedAction();
}

QMenu *TextEdit::createStandardContextMenu()
{
    // The menu is a child of the page, but the caller is to delete it when done with it; otherwise
    // each call leaves one more until the page goes.
    auto *menu = new QMenu(this);
    const bool editable = !_readOnly;
    const auto add = [menu](const QString &text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction *action = menu->addAction(text, slot);
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
        return action;
    };
    if (editable) {
        add(tr("&Undo"), QKeySequence::Undo, _page.canUndo(), [this] { undo(); });
        add(tr("&Redo"), QKeySequence::Redo, _page.canRedo(), [this] { redo(); });
        menu->addSeparator();
        add(tr("Cu&t"), QKeySequence::Cut, hasSelection(), [this] { cut(); });
    }
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), [this] { copy(); });
    if (editable) {
        // The clipboard may have no data to give, so the pointer is tested before it is asked for
        // text.
        const QMimeData *clipboard = QApplication::clipboard()->mimeData();
        add(tr("&Paste"), QKeySequence::Paste, clipboard && clipboard->hasText(), [this] { paste(); });
        QAction *remove = menu->addAction(tr("Delete"), [this] { replaceSelection(QString(), PageText::EditKind::Other); });
        remove->setEnabled(hasSelection());
    }
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, !isEmpty(), [this] { selectAll(); });
    return menu;
}

void TextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    const PageDialogGuard open(this);
    menu->exec(event->globalPos());
    // A menu whose page was destroyed while it was open went with the page as its child, so it is
    // deleted below only when the page is still there.
    if (open.pageClosed())
        return;
    delete menu;
}

// ---- Printing ----------------------------------------------------------------------------------

// A page closed while the print dialog was open (a run that ends in `quit`) prints nothing.
void TextEdit::print()
{
    const QString failure = print_page(this, [this](const QPrinter &printer, QPagedPaintDevice *device) {
        // Page numbers count only when a range was chosen in the dialog; otherwise both are passed
        // as 0.
        const bool range = printer.printRange() == QPrinter::PageRange;
        print_text(_page.text(), font(), tabStopDistance(), device, range ? printer.fromPage() : 0,
                   range ? printer.toPage() : 0);
        return true;
    });
    // An empty text means that there is nothing to report. The message belongs to the active
    // window and not to this page, which may be closed by now.
    if (!failure.isEmpty())
        dialogs().critical(QApplication::activeWindow(), applicationName, failure);
}
