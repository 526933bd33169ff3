#pragma once

#include <QPointer>
#include <QTabWidget>

class Graph;
class QAction;
class QMenu;
class QToolButton;
class TextEdit;

// The central tab widget: the console is always page 0 ("Command Window"); editor and viewer
// pages (TextEdit, with the properties "read_only", "file_name" and "last_modified") and graph
// pages (GraphWidget) follow it. The window opens the pages; this widget saves, runs, deletes,
// prints and closes them through its context menu, its keys and the close button in its corner,
// and reports what happened by its signals.
//
// A page written or a file deleted here is announced by fileSaved / fileRemoved; the window
// passes them on to the path watcher (after the run when one is active).
class MainTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit MainTabWidget(QWidget *parent = nullptr);

    void setRunEnabled(bool enabled) { _runEnabled = enabled; }
    // Every text page takes `font`.
    void setEditorFont(const QFont &font);
    // The page being closed or deleted while its signals are emitted; null otherwise.
    QWidget *closingPage() const { return _closingPage; }
    QMenu *contextMenu() const { return _contextMenu; }
    QToolButton *closeButton() const { return _closeButton; }

    static TextEdit *textPage(QWidget *page);

    // While a batch lasts the tab widget is hidden, so that pages added or closed by the thousand
    // cost no layout of the tab bar each: it is laid out once, when the outermost batch ends and
    // the widget shows again (with the focus where it was, if that is still there).
    class Batch
    {
    public:
        explicit Batch(MainTabWidget *tabs);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        MainTabWidget *_tabs;
        bool _hidden = false;
        QPointer<QWidget> _focus;
    };

signals:
    void viewTabClosed(const QString &path);
    void editTabClosed(const QString &path);
    void loadCSV(const QString &path);
    void tabSaved(int index);
    void run(const QString &path);
    void graphRemoved(Graph *graph);
    void fileSaved(const QString &path);
    void fileRemoved(const QString &path);

public slots:
    // Asks the page at `index` to close (a modified text page asks to be saved first); false
    // when it stays.
    bool closePage(int index);
    // Closes every page but the console, first to last, as Quit does; false when one stays (a
    // modified page whose question was cancelled, or whose save failed).
    bool closeAllPages();
    // Saves the current page: a text page to its file, a graph page as an image.
    bool saveSlot();
    // Writes the text page at `index` to its file, asking for a name when it has none; true when
    // there was nothing to write or the file was written.
    bool savePage(int index);
    void print();
    void switchToNextTab();
    void switchToPreviousTab();

private slots:
    void runSlot();
    void removeSlot();
    void loadCSVSlot();
    void closeSlot();
    void onCurrentChanged(int index);

protected:
    void tabInserted(int index) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void discardPage(int index);

    QMenu *_contextMenu;
    QAction *_runAction;
    QAction *_saveAction;
    QAction *_deleteAction;
    QAction *_loadCSVAction;
    QAction *_closeAction;
    bool _runEnabled = true;
    QToolButton *_closeButton;
    QWidget *_closingPage = nullptr;
    // The page shown: the only one whose updates are on (see tabInserted).
    QPointer<QWidget> _shownPage;
};
