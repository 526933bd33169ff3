#pragma once

#include "history.h"
#include "history_line.h"
#include "statement_type.h"

#include <QStringList>
#include <QTextEdit>

class QAction;
class QMenu;

// The command window: a plain-text editor in which only the last line, after its prompt, can be
// edited. Return hands the input to the engine (inputCommand); statements that span several
// lines are collected under continuation prompts; the arrow keys walk the command history;
// pasted text is typed in line by line; the output of a run is printed page by page with a
// pager. Text is Unicode here; the window turns it into the engine's bytes.
class Console : public QTextEdit
{
    Q_OBJECT

public:
    enum ConsoleState {
        READY_STATE = 0,
        PAGER_STATE = 1,
        MULTILINE_STATE = 2,
        RUNNING_STATE = 3,
    };

    explicit Console(QWidget *parent = nullptr);
    ~Console() override;

    History *historyObject() { return &_history; }

    void enterRunningState();
    void leaveRunningState();
    void afterRun();
    void requestClear() { _clearPending = true; }
    void blockHistory() { _historyBlocked = true; }
    // Drops the lines still queued (the rest of a paste after an error).
    void clearQueuedInput();
    bool selectionInInputArea() const;
    int visibleRowCount() const;
    int visibleColumnCount() const;

    ConsoleState state() const { return _inputState; }
    QString prompt() const { return _prompt; }
    // The text typed after the prompt of the current line.
    QString inputText() const;
    const QStringList &queuedInput() const { return _queuedInput; }
    // What was typed at the prompt (with the open statement's earlier lines) when the window ran
    // a command of its own: put back once that command has run.
    const HistoryEntry &heldInput() const { return _heldLines; }

    // Dropped text: taken as pasted text, and not while a command runs.
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

    // The prompt shown for a statement kind (">> " for NO_STATEMENT); empty for other values.
    static QString promptFor(int kind);

signals:
    void inputCommand(const QString &command);
    void terminateProcess();
    void switchToNextTab();
    void switchToPreviousTab();
    void updateCopyPasteActionsState();

public slots:
    void pasteText(const QString &text);
    // The one way in for every command that the window runs for the user (entries of the
    // history, the run command of a file): the lines run exactly as given, each alone at a fresh
    // ">> " prompt. What is typed at the prompt, and a statement still open under continuation
    // prompts, is taken out of the way first and put back, prompts and all, once the lines have
    // run. A page that waits in the pager is dropped as by n.
    void runLines(const QString &text);
    void printResults();
    // A step of the window for the last command ran out of memory: its report is printed as
    // output between commands.
    void reportOutOfMemory();
    // Prints the queued output in place of the prompt line, which follows it again with what was
    // typed at it; nothing while a command runs or a page waits.
    void printBetweenCommands();
    void paste();
    void copy();
    void cut();
    void clear();
    void startMultiline(StatementType kind);
    void feedQueuedInput();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void printPage(bool *shown);
    void restorePrompt();
    void setPrompt(int kind);
    void newPrompt();
    void submitInput();
    void handInInput();
    void resetInput();
    void cancelInput(bool lineBreak);
    void showLines(const HistoryEntry &lines);
    void historyPrevious();
    void historyNext();
    void removeInputLines(int count);

    // Cursor helpers on the input area.
    int inputStart() const;
    int cursorColumn() const;
    bool cursorInLastBlock() const;
    bool atEnd() const;
    // Moves the cursor into the input area; false when it had to be moved (the key then does
    // nothing more).
    bool guard();
    void cursorToInput();
    void clearInputText();
    void moveCursorTo(int position, bool select);
    void insertTyped(const QString &text);
    void removeSelectionOrEnd();
    void backspace();
    void deleteForward();
    void wordLeft(bool select);
    void wordRight(bool select);
    void deleteRange(int from, int to, bool toClipboard);
    void clearDocumentText();

    void pagerKey(QKeyEvent *event);
    void plainKey(QKeyEvent *event);
    void shiftKey(QKeyEvent *event);
    void controlKey(QKeyEvent *event);
    void controlShiftKey(QKeyEvent *event);

    void updateActions();

    QString _prompt;
    int _promptLength = 0;
    QMenu *_contextMenu = nullptr;
    QAction *_copyAction = nullptr;
    QAction *_cutAction = nullptr;
    QAction *_pasteAction = nullptr;
    QAction *_clearAction = nullptr;
    ConsoleState _inputState = READY_STATE;
    HistoryEntry _multilineList;
    int _currentStatement = NO_STATEMENT;
    History _history;
    HistoryEntry _savedLines;
    bool _browsingHistory = false;
    bool _clearPending = false;
    bool _historyBlocked = false;
    ConsoleState _savedState = READY_STATE;
    int _cursorWidth = 1;
    QStringList _queuedInput;
    HistoryEntry _heldLines;
    bool _promptMissing = false;
    // A key typed into the current line was lost to memory running out (see submitInput).
    bool _keyLost = false;

    void takeInputAside();
    void restoreHeldInput();
    void takeKey(QKeyEvent *event);
};
