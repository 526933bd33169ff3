#pragma once

#include "file_stamp.h"
#include "line_layouts.h"
#include "page_text.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QPointer>
#include <QTextCursor>

class ClipboardText;
class QAction;
class QMenu;
class QMimeData;

// The widget of every editor and viewer page of the tab widget: one file's text without line
// wrapping, made for files of any size: the text is kept in chunks (TextStore), only the lines in
// sight are laid out (LineLayouts), and no key does work over the whole text. It edits as the
// toolkit's text editors do: the cursor keys, with Shift selecting and Ctrl by words, Home, End,
// Page Up and Down, Ctrl+Home and Ctrl+End; typing, Backspace, Delete and Ctrl with either for a
// word; Return; undo and redo (Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z), cut, copy and paste, select all;
// the mouse selects by characters, words (a double click) and lines (a triple click), drags a
// selection away, takes text dropped on it, and pastes the selection with its middle button;
// a context menu offers the same.
//
// Ctrl+P prints the page, Ctrl+Tab and Ctrl+Shift+Tab switch pages; a viewer page (the dynamic
// property "read_only" set true by the window) scrolls with g, G, h, j, k and l and closes with q.
class TextEdit : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TextEdit(QWidget *parent = nullptr);
    ~TextEdit() override;

    QAction *printAction() const { return _printAction; }

    // The largest file an editor or viewer page opens (256 MiB, read in a few seconds); a larger
    // one, or one whose text does not fit into memory, is refused with its cause, never opened
    // in part. A page never saves a file that it would refuse to open.
    static constexpr qint64 largestFile = 256 * 1024 * 1024;
    // Why a save to `path` of a text of `bytes` bytes is refused (empty when it is not).
    static QString saveRefusal(const QString &path, qint64 bytes);

    // The page's text as its file holds it: the text, the form of the file's bytes and the
    // edits made.
    const PageText &pageText() const { return _page; }
    const TextStore &text() const { return _page.text(); }
    const TextFileForm &fileForm() const { return _page.form(); }
    // The text of a file read: taken from `text` (left empty), with no undo, unmodified, the
    // cursor at the start.
    void setFileText(TextStore &text, const TextFileForm &form);
    // The same as one step of the undo (the file read again), unmodified.
    void reloadFileText(TextStore &text, const TextFileForm &form);
    // The whole text, for the window's tests and small pages.
    QString toPlainText() const { return _page.text().text(); }
    bool isEmpty() const { return _page.text().isEmpty(); }

    bool isModified() const { return _page.isModified(); }
    void setModified(bool modified);
    bool isReadOnly() const { return _readOnly; }
    void setReadOnly(bool readOnly);

    // The page's file as it was when the page last read or wrote it (a save asks before it
    // writes over a file that another program changed or removed since). Setting it sets the
    // page's "last_modified" too: the file's time, or the current time when there was no file.
    const FileStamp &fileStamp() const { return _fileStamp; }
    void setFileStamp(const FileStamp &stamp);

    // The cursor: its position in the text, its line and column, the anchor of the selection.
    qint64 cursorPosition() const { return _cursor; }
    qint64 anchorPosition() const { return _anchor; }
    qint64 cursorLine() const;
    qint64 cursorColumn() const;
    void setCursorPosition(qint64 position, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    // Moves the cursor as the keys do: Start, End, StartOfLine (StartOfBlock), EndOfLine
    // (EndOfBlock), Up, Down, Left, Right, WordLeft, WordRight, PreviousCharacter and
    // NextCharacter; others are ignored.
    void moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    bool hasSelection() const { return _cursor != _anchor; }
    QString selectedText() const;
    // Where the cursor stands at `position`, in the viewport.
    QRect cursorRect(qint64 position) const;
    QRect cursorRect() const { return cursorRect(_cursor); }
    // The position under `point` of the viewport.
    qint64 positionAt(QPoint point) const;

    // Tab stops this many pixels apart (of the page's own font, four characters of the window's
    // font on the window's pages).
    void setTabStopDistance(qreal distance);
    qreal tabStopDistance() const { return _layouts.tabDistance(); }

    // How many code units of the text have been laid out so far (a long line is laid out only
    // where it is seen).
    qint64 laidOutUnits() const { return _layouts.measuredUnits(); }

    // The standard context menu of the page (undo, redo, cut, copy, paste, delete, select all).
    QMenu *createStandardContextMenu();

signals:
    void switchToPreviousTab();
    void switchToNextTab();
    void closeCurrentPage();
    // The text changed (an edit, an undo or redo, a reload).
    void contentsChanged();
    void modificationChanged(bool modified);
    void selectionChanged();
    void cursorPositionChanged();

public slots:
    // Asks for a printer and prints the page's text on it; cancelling prints nothing.
    void print();
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();
    // Types `text` at the cursor, in place of the selection.
    void insertPlainText(const QString &text);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The keys of a viewer page; true when the key was one of them.
    bool viewerKey(QKeyEvent *event);
    // The keys that move the cursor or select; true when the key was one of them.
    bool movementKey(QKeyEvent *event);
    // The keys that change the text; true when the key was one of them.
    bool editingKey(QKeyEvent *event);
    // Replaces the selection (or nothing at the cursor) with `text`, as one edit of `kind`.
    void replaceSelection(const QString &text, PageText::EditKind kind);
    // Removes [from, to), as one edit of `kind`.
    void removeRange(qint64 from, qint64 to, PageText::EditKind kind);
    // One edit of the text, and everything that follows it: the layouts, the view, the signals.
    void edit(qint64 position, qint64 count, const QString &text, PageText::EditKind kind);
    // After the whole text changed (an undo, a redo, a file read): the cursor and the layouts
    // follow it (which takes no memory), then the view.
    void textReplaced();
    void showReplacedText();
    // After the page's text changed: `view()` shows it, and the signals tell of it, also when
    // the view runs out of memory (std::bad_alloc passes on after them).
    template <typename View>
    void followText(View view, qint64 cursorBefore, qint64 anchorBefore, bool modifiedBefore);
    // Takes the last step of the undo back, or (back false) makes the next one again.
    void takeStep(bool back);
    // Moves the cursor (and with `mode` MoveAnchor the anchor) to `position`.
    void placeCursor(qint64 position, QTextCursor::MoveMode mode, bool keepX = false);
    void announceCursor(qint64 cursorBefore, qint64 anchorBefore, bool modifiedBefore);
    qint64 positionOf(qint64 line, qint64 column) const;
    // The position one step from the cursor's: a character, a word, a line, a page.
    qint64 stepped(QTextCursor::MoveOperation operation, int count = 1);
    qint64 verticalStep(int lines);
    // What the text pasted or dropped becomes on the page: its line breaks one '\n' each.
    static QString pastedText(const QMimeData *data);
    // The selection, as the X11 selection clipboard has it.
    void offerSelection();
    // Offers the selection to the clipboard (or the X11 selection), to be made in steps from
    // the page's text; completeOffers() makes what was offered whole before the text changes.
    void offer(QClipboard::Mode mode);
    void completeOffers();

    int visibleLines() const;
    qint64 firstVisibleLine() const;
    void updateScrollBars();
    // The widths of the lines in sight, for the horizontal scroll bar.
    void measureVisible();
    void ensureCursorVisible();
    QPoint lineOrigin(qint64 line) const;
    void restartBlink();
    // Selects from `anchor` to `cursor`.
    void setSelection(qint64 anchor, qint64 cursor);
    // The word (unit 1) or line with its line break (unit 2) at `position`, and its selection.
    void unitBounds(qint64 position, int unit, qint64 *start, qint64 *end) const;
    void selectUnitAt(qint64 position, int unit);
    void extendByWords(qint64 position, qreal x);
    void startDrag();

    // The text changed and memory ran out before the signals told of it (first: the page's
    // events look at it while its children are made).
    bool _changeUntold = false;
    QAction *_printAction;
    PageText _page;
    mutable LineLayouts _layouts;
    FileStamp _fileStamp;
    qint64 _cursor = 0;
    qint64 _anchor = 0;
    // Where Up and Down keep the cursor: the x of the column it came from.
    qreal _wantedX = -1;
    bool _readOnly = false;
    bool _cursorShown = true;
    QBasicTimer _blink;
    QBasicTimer _autoScroll;
    QBasicTimer _tripleClick;
    QPoint _tripleClickPoint;
    QPoint _pressPoint;
    bool _selecting = false;
    bool _dragPending = false;
    // A double click selects words while the mouse moves, a triple click lines.
    int _selectionUnit = 0;
    qint64 _unitStart = 0;
    qint64 _unitEnd = 0;
    qreal _widest = 0;
    QString _preedit;
    // What the page offered to the clipboard and to the X11 selection.
    QPointer<ClipboardText> _offered[2];
};
