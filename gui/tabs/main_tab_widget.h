#pragma once

#include <QHash>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QWidget>

class Graph;
class PageTabBar;
class QAction;
class QMenu;
class QStyleOptionTabWidgetFrame;
class QToolButton;
class TextEdit;

// The central tab widget: the console is always page 0 ("Command Window"); editor and viewer
// pages (TextEdit, with the properties "read_only", "file_name" and "last_modified") and graph
// pages (GraphWidget) follow it. The window opens the pages; this widget saves, runs, deletes,
// prints and closes them through its context menu, its keys and the close button in its corner,
// and reports what happened by its signals.
//
// It looks and behaves as the toolkit's tab widget, on a tab bar of its own (PageTabBar) and with
// the pages in a plain stack, so that adding, closing or showing one of thousands of pages costs
// what one page costs: the toolkit's tab widget lays every tab out and asks every page its size
// at each page that goes.
//
// A page written or a file deleted here is announced by fileSaved / fileRemoved; the window
// passes them on to the path watcher (after the run when one is active).
class MainTabWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MainTabWidget(QWidget *parent = nullptr);

    int count() const;
    int currentIndex() const;
    QWidget *currentWidget() const;
    QWidget *widget(int index) const;
    int indexOf(const QWidget *page) const;
    // The page goes last with its tab; the first page becomes current.
    int addTab(QWidget *page, const QString &text);
    // The page leaves its tab, hidden but not deleted; when it was current, the page to its right
    // (or the new last one) becomes current.
    void removeTab(int index);
    QString tabText(int index) const;
    void setTabText(int index, const QString &text);
    PageTabBar *tabBar() const { return _bar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setRunEnabled(bool enabled) { _runEnabled = enabled; }
    // Every text page takes `font`.
    void setEditorFont(const QFont &font);
    // The page being closed or deleted while its signals are emitted; null otherwise.
    QWidget *closingPage() const { return _closingPage; }
    QMenu *contextMenu() const { return _contextMenu; }
    QToolButton *closeButton() const { return _closeButton; }

    static TextEdit *textPage(QWidget *page);

    // While a batch lasts the tab widget is hidden, so that pages added or closed by the thousand
    // are not shown, painted and given the focus one by one: that happens once, when the
    // outermost batch ends and the widget shows again (with the focus where it was, if that is
    // still there).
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
    void currentChanged(int index);
    void viewTabClosed(const QString &path);
    void editTabClosed(const QString &path);
    void loadCSV(const QString &path);
    void tabSaved(int index);
    void run(const QString &path);
    void graphRemoved(Graph *graph);
    void fileSaved(const QString &path);
    void fileRemoved(const QString &path);

public slots:
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget *page);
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
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The largest of the sizes of the pages, each page's kept from when it came.
    class LargestSize
    {
    public:
        void add(QSize size);
        void remove(QSize size);
        QSize value() const;

    private:
        QMap<int, int> _widths;
        QMap<int, int> _heights;
    };

    void discardPage(int index);
    bool mayOverwrite(TextEdit *page, const QString &path);
    void initFrameOption(QStyleOptionTabWidgetFrame *option) const;
    // Places the tab bar, the corner button and the page stack as the style has them.
    void setUpLayout();

    PageTabBar *_bar;
    QWidget *_stack;
    QWidget *_shelf;
    QRect _panelRect;
    QHash<const QWidget *, QPair<QSize, QSize>> _pageSizes;
    LargestSize _largestHint;
    LargestSize _largestMinimum;

    QMenu *_contextMenu;
    QAction *_runAction;
    QAction *_saveAction;
    QAction *_deleteAction;
    QAction *_loadCSVAction;
    QAction *_closeAction;
    bool _runEnabled = true;
    QToolButton *_closeButton;
    QWidget *_closingPage = nullptr;
    // The page shown: the only one visible and the only one whose updates are on.
    QPointer<QWidget> _shownPage;
};
