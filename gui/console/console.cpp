#include "console.h"

#include "memory_step.h"

#include "error_codes.h"
#include "error_record.h"
#include "output.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace {

const char *const prompts[] = {
    ">> ", "vector > ", "block > ", "while > ", "for > ", "do > ", "if > ", "else > ", "switch > ", "function > ",
};

// Line breaks inside a line shown from the history are dropped.
QString oneLine(QString text)
{
    text.remove('\n');
    text.remove('\r');
    text.remove(QChar::ParagraphSeparator);
    text.remove(QChar::LineSeparator);
    return text;
}

} // namespace

QString Console::promptFor(int kind)
{
    if (kind < NO_STATEMENT || kind > FUNCTION_STATEMENT)
        return QString();
    return QString::fromLatin1(prompts[kind]);
}

Console::Console(QWidget *parent)
    : QTextEdit(parent)
{
    setPrompt(NO_STATEMENT);
    _cursorWidth = cursorWidth();
    setLineWrapMode(QTextEdit::NoWrap);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(false);
    setMouseTracking(true);
    setTabStopDistance(4 * QFontMetricsF(font()).averageCharWidth());

    _contextMenu = new QMenu(this);
    _cutAction = _contextMenu->addAction(QIcon(":/icons/cut_small.png"), tr("Cut\tCtrl+X"), this, &Console::cut);
    _copyAction = _contextMenu->addAction(QIcon(":/icons/copy_small.png"), tr("Copy\tCtrl+C"), this, &Console::copy);
    _pasteAction =
        _contextMenu->addAction(QIcon(":/icons/paste_small.png"), tr("Paste\tCtrl+V"), this, &Console::paste);
    _contextMenu->addSeparator();
    _clearAction = _contextMenu->addAction(tr("Clear\tCtrl+L"), this, &Console::clear);
}

Console::~Console() = default;

// ---- prompts and the input area ----

void Console::setPrompt(int kind)
{
    const QString prompt = promptFor(kind);
    if (prompt.isEmpty())
        return;
    _prompt = prompt;
    _promptLength = prompt.size();
}

void Console::newPrompt()
{
    _keyLost = false;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(_prompt);
    setTextCursor(cursor);
    ensureCursorVisible();
}

// The start of the input area; the end of the document while the last line is output that is
// shorter than the prompt (the moment before a new prompt is shown).
int Console::inputStart() const
{
    return std::min(document()->lastBlock().position() + _promptLength, document()->characterCount() - 1);
}

QString Console::inputText() const
{
    return document()->lastBlock().text().mid(_promptLength);
}

int Console::cursorColumn() const
{
    return textCursor().position() - document()->lastBlock().position();
}

bool Console::cursorInLastBlock() const
{
    return textCursor().position() >= document()->lastBlock().position();
}

bool Console::atEnd() const
{
    return textCursor().atEnd();
}

bool Console::selectionInInputArea() const
{
    const QTextCursor cursor = textCursor();
    return cursor.hasSelection() && cursor.selectionStart() >= inputStart();
}

void Console::moveCursorTo(int position, bool select)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(position, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

bool Console::guard()
{
    if (!cursorInLastBlock()) {
        moveCursor(QTextCursor::End);
        return false;
    }
    if (cursorColumn() < _promptLength) {
        moveCursorTo(inputStart(), false);
        return false;
    }
    return true;
}

void Console::cursorToInput()
{
    if (!cursorInLastBlock())
        moveCursor(QTextCursor::End);
    else if (cursorColumn() < _promptLength)
        moveCursorTo(inputStart(), false);
}

void Console::clearInputText()
{
    _keyLost = false;
    QTextCursor cursor(document());
    cursor.setPosition(inputStart());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void Console::clearDocumentText()
{
    QTextEdit::clear();
}

// Removes the last `count` lines together with the line break before them.
void Console::removeInputLines(int count)
{
    QTextBlock block = document()->lastBlock();
    for (int i = 1; i < count && block.previous().isValid(); ++i)
        block = block.previous();
    int start = block.position();
    if (block.previous().isValid())
        --start;
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

int Console::visibleRowCount() const
{
    return int(std::floor(height() / QFontMetricsF(font()).height())) - 1;
}

int Console::visibleColumnCount() const
{
    return width() / std::max(1, QFontMetrics(font()).averageCharWidth()) - 3;
}

// ---- running state ----

void Console::enterRunningState()
{
    _savedState = _inputState;
    _inputState = RUNNING_STATE;
    viewport()->setCursor(Qt::WaitCursor);
    setCursorWidth(0);
}

void Console::leaveRunningState()
{
    _inputState = _savedState;
    viewport()->setCursor(Qt::IBeamCursor);
    setCursorWidth(_cursorWidth);
}

void Console::afterRun()
{
    if (_inputState == MULTILINE_STATE)
        _inputState = READY_STATE;
    _currentStatement = NO_STATEMENT;
    setPrompt(NO_STATEMENT);
    // The finished command leaves the console before it goes into the history, so that a
    // history that finds memory full leaves no line of it behind for the next command.
    const HistoryEntry finished = std::exchange(_multilineList, {});
    const bool recorded = !finished.isEmpty() && !std::exchange(_historyBlocked, false);
    // The clear asked for during the run: the finished command goes with everything else, and
    // the prompt comes with the printing of the run's output, which always follows.
    if (_clearPending) {
        _clearPending = false;
        clearDocumentText();
    }
    if (recorded)
        _history.addCommand(finished);
}

// ---- submitting ----

// Memory that runs out before the command is handed over leaves the input as it was: the
// report takes the place of the prompt line, the input comes back under it, and Return hands
// it over again.
void Console::submitInput()
{
    // A line that lost a key is not what was typed: it is not run (a lost digit turned
    // "ones(1, 1000)" into "ones(1, 000)"). Memory ran out, the report says, and the next Return
    // runs the line as it stands.
    if (std::exchange(_keyLost, false)) {
        reportOutOfMemory();
        return;
    }
    if (!run_memory_step([this] { handInInput(); }))
        reportOutOfMemory();
}

void Console::handInInput()
{
    _browsingHistory = false;
    _history.resetIterator();
    const QString text = inputText();
    if (text.trimmed().isEmpty()) {
        if (_inputState == MULTILINE_STATE) {
            _multilineList.append(HistoryLine{_currentStatement, QString()});
            newPrompt();
        } else if (_currentStatement == NO_STATEMENT) {
            newPrompt();
        }
        return;
    }
    if (_inputState == READY_STATE) {
        _multilineList.append(HistoryLine{_currentStatement, text});
        emit inputCommand(text);
    } else if (_inputState == MULTILINE_STATE) {
        // Made before the line joins the statement, which memory that runs out leaves whole.
        QString command;
        for (const HistoryLine &line : qAsConst(_multilineList))
            command += line.text + '\n';
        command += text + '\n';
        _multilineList.append(HistoryLine{_currentStatement, text});
        emit inputCommand(command);
    }
}

void Console::startMultiline(StatementType kind)
{
    _currentStatement = kind;
    _inputState = MULTILINE_STATE;
    setPrompt(kind);
    newPrompt();
}

// Back to a fresh ">> " statement: no open statement, no history walk.
void Console::resetInput()
{
    _browsingHistory = false;
    _history.resetIterator();
    _inputState = READY_STATE;
    _currentStatement = NO_STATEMENT;
    setPrompt(NO_STATEMENT);
    _multilineList.clear();
}

void Console::cancelInput(bool lineBreak)
{
    consoleOutput.clear();
    resetInput();
    cursorToInput();
    moveCursor(QTextCursor::End);
    if (lineBreak)
        textCursor().insertText(QStringLiteral("\n"));
    newPrompt();
}

// ---- output ----

// The queued output, one page at a time. A page that does not fit in memory (the text of a
// long string is placed whole) is dropped with the rest of the queue, and the command reports
// that memory ran out in its place: the console lives on with a prompt.
void Console::printResults()
{
    bool shown = false;
    if (run_memory_step([&] { printPage(&shown); }))
        return;
    if (shown && _inputState == PAGER_STATE)
        return;
    if (!shown) {
        consoleOutput.clear();
        if (run_memory_step([&] {
                consoleOutput.addError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1));
                printPage(&shown);
            }))
            return;
    }
    // The page is there but not its prompt, or not even the report fits: the prompt comes back
    // now, or with the next key.
    consoleOutput.clear();
    _inputState = READY_STATE;
    _promptMissing = !run_memory_step([this] { cancelInput(false); });
}

// A prompt that could not be shown for want of memory comes with the next key (or the next
// printing): the console never stays without one.
void Console::restorePrompt()
{
    if (!_promptMissing || _inputState != READY_STATE)
        return;
    _promptMissing = !run_memory_step([this] {
        if (!document()->lastBlock().text().startsWith(_prompt))
            cancelInput(false);
        restoreHeldInput();
    });
}

void Console::reportOutOfMemory()
{
    if (!run_memory_step([] { consoleOutput.addError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1)); }))
        return;
    // Should the report not fit, it waits in the queue for the next printing, and the prompt
    // (with what was typed at it) comes with the next key.
    if (!run_memory_step([this] { printBetweenCommands(); }) && _inputState == READY_STATE)
        _promptMissing = true;
}

void Console::printPage(bool *shown)
{
    Output &output = consoleOutput;
    output.setHeight(unsigned(std::max(visibleRowCount(), 2)));
    output.setWidth(unsigned(std::max(visibleColumnCount(), 8)));
    if (!output.hasItems()) {
        *shown = true;
        _inputState = READY_STATE;
        cancelInput(false);
        output.clear();
        moveCursor(QTextCursor::End);
        return;
    }
    moveCursor(QTextCursor::End);
    output.renderPage(_inputState == READY_STATE ? 1 : 0);
    // The page is UTF-8 and is inserted by its length: a string may hold a NUL byte.
    textCursor().insertText(QString::fromUtf8(output.text(), int(output.textLength())));
    *shown = true;
    if (output.hasItems()) {
        _inputState = PAGER_STATE;
        moveCursor(QTextCursor::End);
        ensureCursorVisible();
        return;
    }
    const ConsoleState was = _inputState;
    _inputState = READY_STATE;
    cancelInput(false);
    output.clear();
    if (was == PAGER_STATE)
        feedQueuedInput();
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

// Takes the input lines (an open statement's earlier lines and the current one) off the
// document; what was typed on them waits in _heldLines, unless text held earlier waits there
// already (it came first). The console is left in READY_STATE without a prompt line.
void Console::takeInputAside()
{
    HistoryEntry lines = _multilineList;
    lines.append(HistoryLine{_currentStatement, inputText()});
    if ((lines.size() > 1 || !lines.first().text.isEmpty()) && _heldLines.isEmpty())
        _heldLines = lines;
    removeInputLines(lines.size());
    resetInput();
}

// Output that comes between commands (what a rescan of the search path reports) takes the
// place of the prompt line; the prompt comes back under it with what was typed there.
void Console::printBetweenCommands()
{
    if (_inputState == RUNNING_STATE || _inputState == PAGER_STATE || !consoleOutput.hasItems())
        return;
    takeInputAside();
    printResults();
    restoreHeldInput();
}

// ---- history ----

void Console::showLines(const HistoryEntry &lines)
{
    _keyLost = false;
    if (lines.isEmpty())
        return;
    removeInputLines(_inputState == MULTILINE_STATE ? _multilineList.size() + 1 : 1);
    _multilineList = lines;
    _inputState = lines.size() > 1 ? MULTILINE_STATE : READY_STATE;
    for (const HistoryLine &line : lines) {
        _currentStatement = line.kind;
        setPrompt(line.kind);
        newPrompt();
        textCursor().insertText(oneLine(line.text));
    }
    _multilineList.removeLast();
    ensureCursorVisible();
}

void Console::historyPrevious()
{
    if (_inputState == RUNNING_STATE || !_history.hasPrevious())
        return;
    if (!_browsingHistory) {
        _browsingHistory = true;
        _savedLines = _multilineList;
        _savedLines.append(HistoryLine{_currentStatement, inputText()});
    }
    showLines(_history.previous());
}

void Console::historyNext()
{
    if (_inputState == RUNNING_STATE)
        return;
    if (_history.hasNext()) {
        showLines(_history.next());
    } else if (_browsingHistory) {
        showLines(_savedLines);
        _browsingHistory = false;
        _history.resetIterator();
    }
}

// ---- pasting ----

void Console::pasteText(const QString &text)
{
    if (_inputState == RUNNING_STATE)
        return;
    if (_inputState == PAGER_STATE)
        cancelInput(true);
    else
        cursorToInput();
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    _queuedInput = lines.split('\n', Qt::KeepEmptyParts);
    feedQueuedInput();
}

void Console::runLines(const QString &text)
{
    if (_inputState == RUNNING_STATE)
        return;
    if (_inputState != PAGER_STATE && (!_multilineList.isEmpty() || !inputText().isEmpty())) {
        takeInputAside();
        newPrompt();
    }
    pasteText(text);
    restoreHeldInput();
}

void Console::feedQueuedInput()
{
    restorePrompt();
    // A line is typed in only at a prompt: a page that waits keeps the queue until it is done,
    // and a command that runs keeps it until its run has been served.
    if (_inputState == PAGER_STATE || _inputState == RUNNING_STATE)
        return;
    while (!_queuedInput.isEmpty()) {
        const QString line = _queuedInput.takeFirst();
        if (line.isEmpty())
            continue;
        // A line that can't be typed in for want of memory ends the paste, as a command that
        // could not run does: the rest is dropped, not left for after the next command.
        if (!run_memory_step([&] {
                cursorToInput();
                textCursor().insertText(line);
            })) {
            _queuedInput.clear();
            reportOutOfMemory();
            return;
        }
        // A line that can't be handed over ends the paste too; it stays at the prompt under the
        // report, where Return hands it over again.
        if (!_queuedInput.isEmpty() && !run_memory_step([this] { handInInput(); })) {
            _queuedInput.clear();
            reportOutOfMemory();
        }
        return;
    }
    restoreHeldInput();
}

void Console::clearQueuedInput()
{
    _queuedInput.clear();
    restoreHeldInput();
}

// The held text comes back at the first free prompt once no queued line is left: one line as
// typed text at ">> ", an open statement under its prompts again.
void Console::restoreHeldInput()
{
    if (_heldLines.isEmpty() || !_queuedInput.isEmpty() || _inputState != READY_STATE || !inputText().isEmpty())
        return;
    const HistoryEntry lines = std::exchange(_heldLines, {});
    if (lines.size() == 1 && lines.first().kind == NO_STATEMENT) {
        cursorToInput();
        textCursor().insertText(lines.first().text);
        return;
    }
    showLines(lines);
    moveCursor(QTextCursor::End);
}

void Console::paste()
{
    if (_inputState == RUNNING_STATE)
        return;
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) {
        QTextCursor cursor = textCursor();
        if (cursor.hasSelection()) {
            if (selectionInInputArea()) {
                cursor.removeSelectedText();
                setTextCursor(cursor);
            } else {
                moveCursor(QTextCursor::End);
            }
        } else {
            cursorToInput();
        }
        pasteText(text);
    }
    ensureCursorVisible();
    emit updateCopyPasteActionsState();
}

void Console::copy()
{
    if (_inputState == RUNNING_STATE)
        return;
    if (textCursor().hasSelection())
        QTextEdit::copy();
    emit updateCopyPasteActionsState();
}

void Console::cut()
{
    if (_inputState == RUNNING_STATE)
        return;
    if (selectionInInputArea()) {
        QTextCursor cursor = textCursor();
        QApplication::clipboard()->setText(cursor.selection().toPlainText());
        cursor.removeSelectedText();
        setTextCursor(cursor);
    }
    emit updateCopyPasteActionsState();
}

void Console::clear()
{
    if (_inputState == RUNNING_STATE)
        return;
    // A page that waits keeps waiting, under its pager line alone.
    if (_inputState == PAGER_STATE) {
        clearDocumentText();
        textCursor().insertText(QString::fromLatin1(Output::pagerPrompt));
        return;
    }
    const int column = cursorColumn();
    const QString text = inputText();
    clearDocumentText();
    if (_inputState == MULTILINE_STATE) {
        // The open statement survives: its lines are shown again under their prompts.
        HistoryEntry lines = _multilineList;
        lines.append(HistoryLine{_currentStatement, text});
        _savedLines = lines;
        _multilineList = lines;
        for (const HistoryLine &line : qAsConst(lines)) {
            _currentStatement = line.kind;
            setPrompt(line.kind);
            newPrompt();
            textCursor().insertText(oneLine(line.text));
        }
        _multilineList.removeLast();
        return;
    }
    newPrompt();
    if (!text.isEmpty()) {
        textCursor().insertText(text);
        const QTextBlock last = document()->lastBlock();
        moveCursorTo(last.position() + qBound(_promptLength, column, last.length() - 1), false);
    }
}

// ---- editing helpers ----

void Console::insertTyped(const QString &text)
{
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        cursorToInput();
    else if (!selectionInInputArea())
        moveCursor(QTextCursor::End);
    textCursor().insertText(text);
    ensureCursorVisible();
}

void Console::removeSelectionOrEnd()
{
    if (selectionInInputArea()) {
        QTextCursor cursor = textCursor();
        cursor.removeSelectedText();
        setTextCursor(cursor);
    } else {
        moveCursor(QTextCursor::End);
    }
}

void Console::backspace()
{
    if (textCursor().hasSelection()) {
        removeSelectionOrEnd();
    } else if (cursorColumn() > _promptLength) {
        QTextCursor cursor = textCursor();
        cursor.deletePreviousChar();
        setTextCursor(cursor);
    }
}

void Console::deleteForward()
{
    if (textCursor().hasSelection()) {
        removeSelectionOrEnd();
    } else if (!atEnd()) {
        QTextCursor cursor = textCursor();
        cursor.deleteChar();
        setTextCursor(cursor);
    }
}

void Console::wordLeft(bool select)
{
    if (cursorColumn() <= _promptLength)
        return;
    QTextCursor cursor = textCursor();
    const QTextCursor::MoveMode mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    cursor.movePosition(QTextCursor::PreviousWord, mode);
    if (cursor.position() < inputStart())
        cursor.setPosition(inputStart(), mode);
    setTextCursor(cursor);
}

void Console::wordRight(bool select)
{
    if (atEnd())
        return;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::NextWord, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

void Console::deleteRange(int from, int to, bool toClipboard)
{
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    if (toClipboard)
        QApplication::clipboard()->setText(cursor.selection().toPlainText());
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

// ---- keys ----

// A key whose handling finds memory full is lost (the application drops it and says so): the
// line no longer holds what was typed, and Return must not run it as if it did.
void Console::keyPressEvent(QKeyEvent *event)
{
    try {
        takeKey(event);
    } catch (const std::bad_alloc &) {
        _keyLost = true;
        throw;
    }
}

void Console::inputMethodEvent(QInputMethodEvent *event)
{
    try {
        QTextEdit::inputMethodEvent(event);
    } catch (const std::bad_alloc &) {
        _keyLost = true;
        throw;
    }
}

void Console::takeKey(QKeyEvent *event)
{
    restorePrompt();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const int key = event->key();

    if (control && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        if (shift || key == Qt::Key_Backtab)
            emit switchToPreviousTab();
        else
            emit switchToNextTab();
        return;
    }
    switch (_inputState) {
    case RUNNING_STATE:
        if (modifiers == Qt::ControlModifier && key == Qt::Key_C) {
            _queuedInput.clear();
            emit terminateProcess();
        }
        return;
    case PAGER_STATE:
        pagerKey(event);
        return;
    case READY_STATE:
    case MULTILINE_STATE:
        break;
    }
    if (!control && !shift)
        plainKey(event);
    else if (!control)
        shiftKey(event);
    else if (!shift)
        controlKey(event);
    else
        controlShiftKey(event);
    emit updateCopyPasteActionsState();
}

void Console::pagerKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers & Qt::ControlModifier) {
        if (key == Qt::Key_C) {
            _queuedInput.clear();
            cancelInput(true);
            clearDocumentText();
            newPrompt();
            restoreHeldInput();
        } else if (key == Qt::Key_L) {
            clear();
        }
        return;
    }
    if (modifiers != Qt::NoModifier)
        return;
    if (key == Qt::Key_N || key == Qt::Key_Q) {
        cancelInput(true);
        feedQueuedInput();
        return;
    }
    // The pager line goes; the line break before it stays, and the next page follows.
    QTextCursor cursor(document());
    cursor.setPosition(document()->lastBlock().position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    setTextCursor(cursor);
    printResults();
}

void Console::plainKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        submitInput();
        return;
    case Qt::Key_Escape:
        if (_inputState == MULTILINE_STATE) {
            cancelInput(true);
        } else if (textCursor().hasSelection()) {
            QTextCursor cursor = textCursor();
            cursor.clearSelection();
            setTextCursor(cursor);
        } else {
            cursorToInput();
            clearInputText();
        }
        return;
    case Qt::Key_Backspace:
        if (guard())
            backspace();
        return;
    case Qt::Key_Delete:
        if (guard())
            deleteForward();
        return;
    case Qt::Key_Home:
        moveCursorTo(inputStart(), false);
        return;
    case Qt::Key_End:
        moveCursor(QTextCursor::End);
        return;
    case Qt::Key_Left:
        if (!guard())
            return;
        if (cursorColumn() > _promptLength)
            moveCursor(QTextCursor::Left);
        else
            moveCursorTo(textCursor().position(), false);
        return;
    case Qt::Key_Right:
        if (!guard())
            return;
        if (!atEnd())
            moveCursor(QTextCursor::Right);
        else
            moveCursorTo(textCursor().position(), false);
        return;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        historyPrevious();
        return;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        historyNext();
        return;
    case Qt::Key_Tab:
        insertTyped(QStringLiteral("\t"));
        return;
    default:
        insertTyped(event->text());
        return;
    }
}

void Console::shiftKey(QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
        return;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return;
    case Qt::Key_Backspace:
        if (guard())
            backspace();
        return;
    case Qt::Key_Insert:
        paste();
        return;
    case Qt::Key_Delete:
        cut();
        return;
    case Qt::Key_Home:
        if (guard() && cursorColumn() > _promptLength)
            moveCursorTo(inputStart(), true);
        return;
    case Qt::Key_End:
        if (guard() && !atEnd())
            moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
        return;
    case Qt::Key_Left:
        if (guard() && cursorColumn() > _promptLength)
            moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
        return;
    case Qt::Key_Right:
        if (guard() && !atEnd())
            moveCursor(QTextCursor::Right, QTextCursor::KeepAnchor);
        return;
    default:
        insertTyped(event->text());
        return;
    }
}

void Console::controlKey(QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return;
    switch (event->key()) {
    case Qt::Key_A:
    case Qt::Key_Home:
        moveCursorTo(inputStart(), false);
        return;
    case Qt::Key_E:
    case Qt::Key_End:
        moveCursor(QTextCursor::End);
        return;
    case Qt::Key_B:
        if (guard() && cursorColumn() > _promptLength)
            moveCursor(QTextCursor::Left);
        return;
    case Qt::Key_F:
        if (guard() && !atEnd())
            moveCursor(QTextCursor::Right);
        return;
    case Qt::Key_Comma:
    case Qt::Key_Left:
        if (guard())
            wordLeft(false);
        return;
    case Qt::Key_Period:
    case Qt::Key_Right:
        if (guard())
            wordRight(false);
        return;
    case Qt::Key_Less:
        if (guard())
            wordLeft(true);
        return;
    case Qt::Key_Greater:
        if (guard())
            wordRight(true);
        return;
    case Qt::Key_H:
        if (guard())
            backspace();
        return;
    case Qt::Key_I:
        if (guard())
            deleteForward();
        return;
    case Qt::Key_D:
    case Qt::Key_Delete:
        if (!guard())
            return;
        if (textCursor().hasSelection()) {
            removeSelectionOrEnd();
        } else if (!atEnd()) {
            QTextCursor cursor = textCursor();
            cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            setTextCursor(cursor);
        }
        return;
    case Qt::Key_W:
    case Qt::Key_Backspace:
        if (!guard())
            return;
        if (textCursor().hasSelection()) {
            removeSelectionOrEnd();
        } else if (cursorColumn() > _promptLength) {
            QTextCursor cursor = textCursor();
            cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
            if (cursor.position() < inputStart())
                cursor.setPosition(inputStart(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            setTextCursor(cursor);
        }
        return;
    case Qt::Key_J:
        if (guard() && cursorColumn() > _promptLength)
            deleteRange(inputStart(), textCursor().position(), false);
        return;
    case Qt::Key_K:
        if (guard() && !atEnd())
            deleteRange(textCursor().position(), document()->characterCount() - 1, false);
        return;
    case Qt::Key_U:
        cursorToInput();
        clearInputText();
        return;
    case Qt::Key_G:
        if (_inputState == MULTILINE_STATE) {
            removeInputLines(1);
            const HistoryLine line = _multilineList.takeLast();
            _currentStatement = line.kind;
            setPrompt(line.kind);
            if (_multilineList.isEmpty()) {
                _inputState = READY_STATE;
                _currentStatement = NO_STATEMENT;
                setPrompt(NO_STATEMENT);
            }
            moveCursor(QTextCursor::End);
        } else {
            cursorToInput();
            clearInputText();
        }
        return;
    case Qt::Key_C:
        if (textCursor().hasSelection()) {
            copy();
        } else if (_inputState == MULTILINE_STATE) {
            cancelInput(true);
        } else {
            _browsingHistory = false;
            _history.resetIterator();
            newPrompt();
        }
        return;
    case Qt::Key_L:
        clear();
        return;
    case Qt::Key_M:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        submitInput();
        return;
    case Qt::Key_N:
        historyNext();
        return;
    case Qt::Key_P:
        historyPrevious();
        return;
    case Qt::Key_V:
        paste();
        return;
    case Qt::Key_X:
        cut();
        return;
    case Qt::Key_Y:
        if (textCursor().hasSelection())
            copy();
        else if (!inputText().isEmpty())
            QApplication::clipboard()->setText(inputText());
        return;
    default:
        return;
    }
}

void Console::controlShiftKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_E:
    case Qt::Key_End:
        if (guard() && !atEnd())
            moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
        return;
    case Qt::Key_A:
    case Qt::Key_Home:
        if (guard() && cursorColumn() > _promptLength)
            moveCursorTo(inputStart(), true);
        return;
    case Qt::Key_B:
        if (guard() && cursorColumn() > _promptLength)
            moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
        return;
    case Qt::Key_F:
        if (guard() && !atEnd())
            moveCursor(QTextCursor::Right, QTextCursor::KeepAnchor);
        return;
    case Qt::Key_Comma:
    case Qt::Key_Less:
    case Qt::Key_Left:
        if (guard())
            wordLeft(true);
        return;
    case Qt::Key_Period:
    case Qt::Key_Greater:
    case Qt::Key_Right:
        if (guard())
            wordRight(true);
        return;
    case Qt::Key_J:
        if (guard() && cursorColumn() > _promptLength)
            deleteRange(inputStart(), textCursor().position(), true);
        return;
    case Qt::Key_K:
        if (guard() && !atEnd())
            deleteRange(textCursor().position(), document()->characterCount() - 1, true);
        return;
    default:
        return;
    }
}

// Tab stops stay four average characters wide in whatever font the console is given.
void Console::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        setTabStopDistance(4 * QFontMetricsF(font()).averageCharWidth());
    QTextEdit::changeEvent(event);
}

// ---- mouse, menu, drag and drop ----

void Console::mousePressEvent(QMouseEvent *event)
{
    if (_inputState == RUNNING_STATE) {
        event->ignore();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void Console::mouseReleaseEvent(QMouseEvent *event)
{
    if (_inputState == RUNNING_STATE) {
        event->ignore();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void Console::mouseMoveEvent(QMouseEvent *event)
{
    if (_inputState == RUNNING_STATE) {
        event->ignore();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void Console::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (_inputState == RUNNING_STATE) {
        event->ignore();
        return;
    }
    if (_inputState == READY_STATE || _inputState == MULTILINE_STATE)
        submitInput();
}

void Console::updateActions()
{
    const QTextCursor cursor = textCursor();
    const bool selection = cursor.hasSelection();
    _copyAction->setEnabled(selection);
    _cutAction->setEnabled(selectionInInputArea());
    const QMimeData *offered = QApplication::clipboard()->mimeData();
    const bool clipboard = offered && offered->hasText();
    const bool atInput = !selection && cursorInLastBlock() && cursorColumn() >= _promptLength;
    _pasteAction->setEnabled(clipboard && (atInput || selectionInInputArea()));
    _clearAction->setEnabled(true);
}

void Console::contextMenuEvent(QContextMenuEvent *event)
{
    if (_inputState == RUNNING_STATE)
        return;
    updateActions();
    _contextMenu->exec(event->globalPos());
}

void Console::dragMoveEvent(QDragMoveEvent *event)
{
    if (_inputState == RUNNING_STATE) {
        event->ignore();
        return;
    }
    setTextCursor(cursorForPosition(event->pos()));
    setFocus();
    event->accept();
}

bool Console::canInsertFromMimeData(const QMimeData *source) const
{
    return _inputState != RUNNING_STATE && source->hasText();
}

void Console::insertFromMimeData(const QMimeData *source)
{
    if (_inputState != RUNNING_STATE)
        pasteText(source->text());
    setFocus();
}
