// The file browser on its own: the model under the model tester, walking the folders with the
// keys, the mouse, the Up action and the path line, the context menu's entries, deleting, new
// folders, the folder chooser and the column widths. Every folder is a small temporary tree.
#include "support/hang_guard.h"
#include "support/user_settings.h"
#include "file_browser_test_support.h"

#include "file_browser_model.h"
#include "file_browser_view.h"
#include "file_browser_widget.h"
#include "file_path_edit.h"

#include "file_name_codec.h"

#include "constants.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextCodec>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qrl_test;

namespace {

// A question hook: runs `beforeAnswer` while the question is open (as a user's world may change
// while a box waits), then answers from the script.
class HookedDialogs : public ScriptedDialogs
{
public:
    // Empty unless a test sets it; the question is then answered straight away.
    std::function<void()> beforeAnswer;
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        if (beforeAnswer)
            beforeAnswer();
        return ScriptedDialogs::question(parent, title, text, buttons, defaultButton);
    }
};

// Gives each test a shown, active browser on its own folder tree, with cleared settings and
// scripted answers in place of real boxes. Tests act through the widget, the view or the model and
// then look at three places: the shown folder, the requests the view sent, and the dialog calls
// recorded in `scripted`.
class FileBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gui_application();
        // Made before the widget and released after it, so the scripted answers are there for the
        // widget's whole life.
        scripted = std::make_unique<HookedDialogs>();
        // Without this, column widths saved by an earlier test could reach
        // ColumnWidthsAreStoredAndOnlyStoredOnesRestored, which begins with nothing stored.
        qrl_test::clear_user_settings();
        ASSERT_TRUE(fixture.dir.isValid());
        widget = std::make_unique<FileBrowserWidget>();
        widget->resize(500, 400);
        widget->show();
        QApplication::setActiveWindow(widget.get());
        // QApplication::focusWidget() gives a widget only while its window is active, and several
        // tests compare it with the view.
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get(), qrl_test::hang_guard_ms));
        ASSERT_TRUE(show(fixture.dir.path()));
    }
    void TearDown() override
    {
        // The widget goes first, so a box it might open while closing still counts in the check
        // for unexpected dialogs below.
        widget.reset();
        EXPECT_TRUE(scripted->unexpected.isEmpty()) << scripted->unexpected.join('\n').toStdString();
        scripted.reset();
    }

    FileBrowserModel *model() const { return widget->browserModel(); }
    FileBrowserView *view() const { return widget->browserView(); }
    QString shown() const { return model()->rootPath(); }
    QString path(const QString &name) const { return fixture.path(name); }
    ::testing::AssertionResult show(const QString &folder)
    {
        // Returns only when the folder's rows are listed, so a test may select by name right after
        // it.
        return shown_after(model(), [&] { EXPECT_TRUE(widget->setCurrentPath(folder)); });
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to the view itself, whichever widget has the focus.
        QTest::keyClick(view(), Qt::Key(key), modifiers);
    }
    // The view's requests: run, edit, view and load as text with their paths, open and remove
    // with the index's name, up.
    struct Requests
    {
        explicit Requests(FileBrowserView *view)
        {
            // Makes one handler for each kind of request. The handlers hold `this`, so a Requests
            // object has to stay where it was built.
            const auto record = [this](const char *kind) {
                return [this, kind](const QString &path) { log.append(QString(kind) + " " + path); };
            };
            QObject::connect(view, &FileBrowserView::run, &context, record("run"));
            QObject::connect(view, &FileBrowserView::editFile, &context, record("edit"));
            QObject::connect(view, &FileBrowserView::view, &context, record("view"));
            QObject::connect(view, &FileBrowserView::loadCSV, &context, record("load"));
            // These two signals carry an index, not a path, so the log gets the text the index
            // shows, as in "open Beta", while a run is logged with the full path.
            QObject::connect(view, &FileBrowserView::open, &context,
                             [this](const QModelIndex &index) { log.append("open " + index.data().toString()); });
            QObject::connect(view, &FileBrowserView::removeItem, &context,
                             [this](const QModelIndex &index) { log.append("remove " + index.data().toString()); });
            QObject::connect(view, &FileBrowserView::keyLeftPressed, &context, [this] { log.append("up"); });
        }
        // Hands over the log and empties it, so each check sees only the requests made since the
        // one before.
        QStringList take()
        {
            QStringList taken = log;
            log.clear();
            return taken;
        }
        // The receiver of every connection above. When a Requests goes out of scope, its
        // destruction cuts the connections, so the view, which lives on until TearDown, cannot
        // call into a dead log.
        QObject context;
        QStringList log;
    };
    // Opens the context menu over the view as a right click does; the entries' states are
    // returned as "text|icon|enabled" and entry `choose` is clicked (-1 or a disabled entry:
    // the menu is closed with Escape).
    QStringList contextMenu(int choose = -1)
    {
        QStringList states;
        QMenu *menu = view()->contextMenu();
        // The connection is queued, so the lambda runs from the event loop once the menu is up,
        // not inside aboutToShow, before it is visible. The lambda writes to locals by reference,
        // so this works only because sendEvent below does not return until the menu has closed.
        const QMetaObject::Connection shown = QObject::connect(
            menu, &QMenu::aboutToShow, menu,
            [&] {
                const QList<QAction *> actions = menu->actions();
                for (QAction *action : actions)
                    states.append(QStringLiteral("%1|%2|%3")
                                      .arg(action->text(), action->icon().isNull() ? "-" : "icon",
                                           action->isEnabled() ? "on" : "off"));
                // A click on a disabled entry would leave the menu open and the test waiting, so
                // that case goes to Escape as well.
                if (choose >= 0 && actions.at(choose)->isEnabled())
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                      menu->actionGeometry(actions.at(choose)).center());
                else
                    QTest::keyClick(menu, Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        // The centre of the list is used whatever is selected. The tests expect the entries to
        // follow the selected item, not the row that happens to lie under this point.
        const QPoint at = view()->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view()->viewport(), &event);
        // The lambda refers to locals of this call, so it must not stay connected for the next
        // time the menu is shown.
        QObject::disconnect(shown);
        return states;
    }

    // Declared first and so destroyed last: the folders outlive the widget that shows them.
    BrowserFixture fixture;
    std::unique_ptr<HookedDialogs> scripted;
    std::unique_ptr<FileBrowserWidget> widget;
};

// Takes the model through the changes a user can cause: entering and leaving a folder, a new
// folder, a deletion and an empty folder. Besides the few checks below, the tester watches the
// model's signals and indexes during every step.
TEST_F(FileBrowserTest, TheModelStaysConsistentWhileFoldersChangeAndItemsComeAndGo)
{
    // Fatal ends the whole run at the first broken rule of the model interface, rather than
    // reporting it as a failed expectation.
    QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(shown_after(model(), [this] {
        select_name(view(), "alpha");
        press(Qt::Key_Return);
    }));
    EXPECT_EQ(listed_names(view()), QStringList({"inner.txt"}));
    ASSERT_TRUE(shown_after(model(), [this] { press(Qt::Key_Left); }));
    scripted->textAnswers = {"made"};
    widget->newFolderSlot();
    scripted->questionAnswers = {QMessageBox::Yes};
    select_name(view(), "k.txt");
    // The question is answered from the script within the key press, so the file's absence can be
    // checked at once, without waiting for the list.
    press(Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(path("k.txt")));
    ASSERT_TRUE(show(path("empty")));
    EXPECT_TRUE(listed_names(view()).isEmpty());
}

TEST_F(FileBrowserTest, TheBrowserStartsInTheHomeFolder)
{
    // A second browser is needed because SetUp has already moved the fixture's one to the
    // temporary folder.
    auto fresh = std::make_unique<FileBrowserWidget>();
    // The model keeps the cleaned path, while currentPath() gives the canonical one. The two
    // differ when the home path runs through a symbolic link, so they are compared with different
    // forms.
    EXPECT_EQ(fresh->browserModel()->rootPath(), QDir::cleanPath(QDir::homePath()));
    EXPECT_EQ(fresh->currentPath(), QDir(QDir::homePath()).canonicalPath());
    EXPECT_EQ(fresh->browserView()->rootIndex(), fresh->browserModel()->index(QDir::homePath()));
    EXPECT_TRUE(fresh->upAction()->isEnabled());
    // The list stays flat: a folder is entered by making it the root, never by unfolding it in
    // place.
    EXPECT_FALSE(fresh->browserView()->rootIsDecorated());
    EXPECT_FALSE(fresh->browserView()->itemsExpandable());
    EXPECT_EQ(fresh->browserModel()->columnCount(), 4);
}

TEST_F(FileBrowserTest, FoldersComeFirstHiddenEntriesAreLeftOutAndEverySuffixIsListed)
{
    QStringList names = listed_names(view());
    EXPECT_FALSE(names.contains(".hidden"));
    EXPECT_FALSE(names.contains(".hidden_folder"));
    // Sorting the copy without regard to case makes the next check one of which names are listed,
    // not of their order. The row order is touched only by the check that "alpha" is selected.
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, QStringList({"A.txt", "alpha", "b.l", "Beta", "empty", "k.txt"}));
    // The first entry (folders first, names ignoring case) is selected on arrival.
    EXPECT_EQ(current_name(view()), "alpha");
    EXPECT_EQ(widget->pathEdit()->text(), shown());
}

// Each pass of the loop enters alpha twice, first by calling the model's itemExpanded directly and
// then with the key under test, and leaves once with Backspace and once with Shift+Left. After
// every way out the folder just left has to be the current item, which is also what lets the next
// entry work without selecting again.
TEST_F(FileBrowserTest, EnteringAFolderAndGoingUpSelectTheFolderLeft)
{
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Right)}) {
        select_name(view(), "alpha");
        ASSERT_TRUE(shown_after(model(), [&] { model()->itemExpanded(view()->currentIndex()); }));
        EXPECT_EQ(shown(), path("alpha"));
        EXPECT_EQ(current_name(view()), "inner.txt");
        EXPECT_EQ(widget->pathEdit()->text(), path("alpha"));
        ASSERT_TRUE(shown_after(model(), [this] { press(Qt::Key_Backspace); }));
        EXPECT_EQ(shown(), fixture.dir.path());
        EXPECT_EQ(current_name(view()), "alpha");
        // The keys themselves.
        ASSERT_TRUE(shown_after(model(), [&] { press(key); }));
        EXPECT_EQ(shown(), path("alpha"));
        ASSERT_TRUE(shown_after(model(), [this] { press(Qt::Key_Left, Qt::ShiftModifier); }));
        EXPECT_EQ(current_name(view()), "alpha");
    }
    // Ctrl+L enters like Right, Ctrl+H leaves like Left; the Up action goes up too.
    ASSERT_TRUE(shown_after(model(), [this] { press(Qt::Key_L, Qt::ControlModifier); }));
    EXPECT_EQ(shown(), path("alpha"));
    ASSERT_TRUE(shown_after(model(), [this] { press(Qt::Key_H, Qt::ControlModifier); }));
    EXPECT_EQ(current_name(view()), "alpha");
    // Up from the fixture's folder leads to its private parent, where the only entry is the folder
    // just left.
    ASSERT_TRUE(shown_after(model(), [this] { widget->upAction()->trigger(); }));
    EXPECT_EQ(shown(), QFileInfo(fixture.dir.path()).absolutePath());
    EXPECT_EQ(current_name(view()), QFileInfo(fixture.dir.path()).fileName());
    // Right on a file does nothing; keys handled here are not passed on.
    ASSERT_TRUE(show(fixture.dir.path()));
    select_name(view(), "b.l");
    // Created only now, so the walks above, which also send open and up requests, are not in the
    // log.
    Requests requests(view());
    press(Qt::Key_Right);
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(shown(), fixture.dir.path());
    EXPECT_EQ(current_name(view()), "b.l");
    EXPECT_TRUE(requests.take().isEmpty());
}

TEST_F(FileBrowserTest, AnEmptyFolderSelectsNothingAndOnlyLeavingWorksThere)
{
    ASSERT_TRUE(show(path("empty")));
    EXPECT_FALSE(view()->selectionModel()->hasSelection());
    EXPECT_EQ(current_name(view()), "");
    Requests requests(view());
    // None of these keys has an item to act on here, so no request may go out, not even one with
    // an empty path.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_F3, Qt::Key_F4, Qt::Key_Delete, Qt::Key_Right})
        press(key);
    // Ctrl+H is in this list on purpose: with an item selected it goes up, but with no selection
    // it is expected to do nothing, unlike the plain Left pressed at the end of the test.
    for (const int key : {Qt::Key_M, Qt::Key_L, Qt::Key_J, Qt::Key_K, Qt::Key_H})
        press(key, Qt::ControlModifier);
    EXPECT_EQ(requests.take(), QStringList());
    EXPECT_EQ(shown(), path("empty"));
    // Only Run is offered, and choosing it does nothing.
    EXPECT_EQ(contextMenu(0), QStringList({"Run\tEnter|icon|on", "Edit\tF4|-|off", "View\tF3|-|off",
                                           "Load as text|-|off", "Delete\tDel|icon|off"}));
    // With no item the first entry is still called Run, and it follows the ready state as it does
    // for a file.
    view()->setReady(false);
    EXPECT_EQ(contextMenu().first(), "Run\tEnter|icon|off");
    EXPECT_EQ(requests.take(), QStringList());
    // Left needs no selection.
    ASSERT_TRUE(shown_after(model(), [this] { press(Qt::Key_Left); }));
    EXPECT_EQ(current_name(view()), "empty");
}

TEST_F(FileBrowserTest, AtTheRootUpIsImpossible)
{
    // The spy exists before the root is shown, so the signal sent by that change is caught. The
    // ASSERT on isEmpty() below keeps last() from being called on an empty list.
    QSignalSpy canMoveUp(model(), &FileBrowserModel::canMoveUp);
    ASSERT_TRUE(show(QDir::rootPath()));
    ASSERT_FALSE(canMoveUp.isEmpty());
    EXPECT_FALSE(canMoveUp.last().at(0).toBool());
    EXPECT_FALSE(widget->upAction()->isEnabled());
    // Going up is tried both by key and by a direct call to the model, so the model itself has to
    // refuse, not only the disabled action.
    press(Qt::Key_Left);
    model()->moveUp();
    EXPECT_EQ(shown(), QDir::rootPath());
    EXPECT_FALSE(canMoveUp.last().at(0).toBool());
    ASSERT_TRUE(show(fixture.dir.path()));
    EXPECT_TRUE(canMoveUp.last().at(0).toBool());
    EXPECT_TRUE(widget->upAction()->isEnabled());
}

// A table of single key presses, each expected to give one request or none. The ready state
// matters only for running a file: b.l with Return gives "run" when ready and nothing when not,
// while view, edit, remove, up and opening a folder also work when not ready. Extra modifiers
// matter as well: Shift+F3 and Ctrl+F4 give nothing, yet Shift+Delete still removes.
TEST_F(FileBrowserTest, KeysOnFilesAndFoldersWhileReadyAndWhileACommandRuns)
{
    struct Case
    {
        const char *item;
        int key;
        // Enter on the number pad arrives with KeypadModifier, so that row checks that this
        // modifier does not block the key.
        Qt::KeyboardModifiers modifiers;
        bool ready;
        const char *request;  // "kind": with the item's path; "" for none
    };
    const Case cases[] = {
        {"b.l", Qt::Key_Return, Qt::NoModifier, true, "run"},
        {"b.l", Qt::Key_Enter, Qt::KeypadModifier, true, "run"},
        {"b.l", Qt::Key_M, Qt::ControlModifier, true, "run"},
        {"b.l", Qt::Key_Return, Qt::NoModifier, false, ""},
        {"b.l", Qt::Key_M, Qt::ControlModifier, false, ""},
        {"A.txt", Qt::Key_F3, Qt::NoModifier, true, "view"},
        {"A.txt", Qt::Key_F4, Qt::NoModifier, true, "edit"},
        {"A.txt", Qt::Key_F3, Qt::NoModifier, false, "view"},
        {"A.txt", Qt::Key_F4, Qt::NoModifier, false, "edit"},
        {"A.txt", Qt::Key_F3, Qt::ShiftModifier, true, ""},
        {"A.txt", Qt::Key_F4, Qt::ControlModifier, true, ""},
        {"A.txt", Qt::Key_Delete, Qt::ShiftModifier, false, "remove"},
        {"A.txt", Qt::Key_Left, Qt::NoModifier, true, "up"},
        {"A.txt", Qt::Key_Backspace, Qt::NoModifier, false, "up"},
        {"A.txt", Qt::Key_H, Qt::ControlModifier, true, "up"},
        {"A.txt", Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier, true, ""},
        {"Beta", Qt::Key_F3, Qt::NoModifier, true, "open"},
        {"Beta", Qt::Key_F4, Qt::NoModifier, false, "open"},
        {"Beta", Qt::Key_Return, Qt::NoModifier, false, "open"},
        {"Beta", Qt::Key_Right, Qt::NoModifier, false, "open"},
        {"Beta", Qt::Key_L, Qt::ControlModifier, true, "open"},
    };
    // Disconnecting the view from the model below leaves this log working, because its connections
    // go to the log's own context object.
    Requests requests(view());
    // The model would act on open, up and remove: here only the requests are looked at.
    view()->disconnect(model());
    for (const Case &c : cases) {
        // The key is printed in hexadecimal, the form in which Qt's headers give the values of
        // Qt::Key.
        SCOPED_TRACE(QStringLiteral("%1 key %2 ready %3").arg(c.item).arg(c.key, 0, 16).arg(c.ready).toStdString());
        select_name(view(), c.item);
        view()->setReady(c.ready);
        press(c.key, c.modifiers);
        // Rebuilds the log line the request should leave: "up" stands alone, "open" and "remove"
        // are followed by the shown name, and the other kinds by the full path. For A.txt with F3
        // that is "view " and the path of A.txt.
        const QString kind = c.request;
        QStringList expected;
        if (kind == "up")
            expected = QStringList({"up"});
        else if (kind == "open" || kind == "remove")
            expected = QStringList({kind + " " + c.item});
        else if (!kind.isEmpty())
            expected = QStringList({kind + " " + path(c.item)});
        EXPECT_EQ(requests.take(), expected);
    }
}

// K without a modifier has to reach the list's own search and jump to k.txt, while Ctrl+K in the
// next test is a step up. A handler that ignored modifiers would break one of the two.
TEST_F(FileBrowserTest, PlainLettersGoToTheListsOwnKeyboardSearch)
{
    select_name(view(), "alpha");
    press(Qt::Key_K);
    EXPECT_EQ(current_name(view()), "k.txt");
}

TEST_F(FileBrowserTest, CtrlJAndCtrlKStepThroughTheRowsAndStopAtTheEnds)
{
    // With six rows, Ctrl+K on row 0 stays there, five times Ctrl+J reaches row 5, a sixth stays
    // on row 5, and Ctrl+K then goes back to row 4. Stepping neither wraps round nor drops the
    // selection at an end.
    const QStringList names = listed_names(view());
    ASSERT_EQ(names.size(), 6);
    select_name(view(), names.first());
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(current_name(view()), names.first());
    for (int row = 1; row < names.size(); ++row) {
        press(Qt::Key_J, Qt::ControlModifier);
        EXPECT_EQ(current_name(view()), names.at(row));
    }
    press(Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(current_name(view()), names.last());
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(current_name(view()), names.at(names.size() - 2));
}

TEST_F(FileBrowserTest, DoubleClicksRunFilesOnlyWhenReadyAndEnterFolders)
{
    Requests requests(view());
    const auto doubleClick = [this](const QString &name) {
        select_name(view(), name);
        // The click is aimed at the row's own rectangle, since a double click counts only on an
        // entry.
        const QRect cell = view()->visualRect(view()->currentIndex());
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    };
    doubleClick("b.l");
    EXPECT_EQ(requests.take(), QStringList({"run " + path("b.l")}));
    view()->setReady(false);
    doubleClick("b.l");
    EXPECT_EQ(requests.take(), QStringList());
    // Beside the entries nothing runs, whatever is selected.
    view()->setReady(true);
    // b.l stays selected while the click lands near the bottom edge, below the six rows. A handler
    // that used the selection instead of the clicked place would run b.l here.
    select_name(view(), "b.l");
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(5, view()->viewport()->height() - 3));
    EXPECT_EQ(requests.take(), QStringList());
    view()->setReady(false);
    // Still not ready, and the folder opens all the same. The model is connected in this test, so
    // the request is logged and the shown folder changes too.
    ASSERT_TRUE(shown_after(model(), [&] { doubleClick("Beta"); }));
    EXPECT_EQ(shown(), path("Beta"));
    EXPECT_EQ(requests.take(), QStringList({"open Beta"}));
}

TEST_F(FileBrowserTest, TheContextMenuFollowsTheItemAndTheReadyState)
{
    Requests requests(view());
    select_name(view(), "b.l");
    // Each string is text, icon and state. The tab inside the text separates the entry's name from
    // the shortcut shown at the right of the menu.
    const QStringList fileEntries = {"Run\tEnter|icon|on", "Edit\tF4|-|on", "View\tF3|-|on", "Load as text|-|on",
                                     "Delete\tDel|icon|on"};
    EXPECT_EQ(contextMenu(), fileEntries);
    // The states are noted before the click, so choosing Run returns the same list as the call
    // before it, which only closed the menu.
    EXPECT_EQ(contextMenu(0), fileEntries);
    EXPECT_EQ(requests.take(), QStringList({"run " + path("b.l")}));
    for (const int entry : {1, 2, 3}) {
        contextMenu(entry);
        // Indexed by the entry's place in the menu. The first string is a filler, since entry 0,
        // Run, was checked above.
        const char *kinds[] = {"", "edit", "view", "load"};
        EXPECT_EQ(requests.take(), QStringList({QString(kinds[entry]) + " " + path("b.l")}));
    }
    // While a command runs a file is not run nor loaded into the workspace, but everything else
    // stays.
    view()->setReady(false);
    QStringList busy = fileEntries;
    busy[0] = "Run\tEnter|icon|off";
    busy[3] = "Load as text|-|off";
    // Run is disabled now, so asking for entry 0 ends in Escape and must leave no request.
    EXPECT_EQ(contextMenu(0), busy);
    // The slots are called directly as well: they have to refuse by themselves while not ready,
    // not lean on the menu entry being disabled.
    view()->runSlot();
    view()->loadCSVSlot();
    EXPECT_EQ(requests.take(), QStringList());

    // A folder is opened, viewed as its contents, and can be deleted, not edited or loaded.
    select_name(view(), "Beta");
    const QStringList folderEntries = {"Open\tEnter|-|on", "Edit\tF4|-|off", "View\tF3|-|on", "Load as text|-|off",
                                       "Delete\tDel|icon|on"};
    EXPECT_EQ(contextMenu(), folderEntries);
    // As with Run above, the slot itself has to turn a folder away.
    view()->editSlot();
    EXPECT_EQ(requests.take(), QStringList());
    // View on a folder sends "open", not "view", so choosing entry 2 changes the shown folder just
    // as entry 0 does below.
    ASSERT_TRUE(shown_after(model(), [this] { contextMenu(2); }));
    EXPECT_EQ(shown(), path("Beta"));
    EXPECT_EQ(requests.take(), QStringList({"open Beta"}));
    ASSERT_TRUE(shown_after(model(), [this] { press(Qt::Key_Left); }));
    ASSERT_TRUE(shown_after(model(), [this] { contextMenu(0); }));
    EXPECT_EQ(shown(), path("Beta"));
    // Back to a file: Run, with its icon, again.
    ASSERT_TRUE(shown_after(model(), [this] { press(Qt::Key_Left); }));
    select_name(view(), "A.txt");
    // Made ready again so that the whole file menu can be compared with the first list. It shows
    // that the name and icon of entry 0 change back after a folder had turned them into Open
    // without an icon.
    view()->setReady(true);
    EXPECT_EQ(contextMenu(), fileEntries);
}

// The first half answers No through the Delete key, the second answers Yes through the slot.
// fileRemoved may be sent only for something really deleted, and it carries the full path.
TEST_F(FileBrowserTest, DeletingAsksFirstAndTellsOfWhatWasDeleted)
{
    QSignalSpy removed(widget.get(), &FileBrowserWidget::fileRemoved);
    // No keeps the file and tells nobody.
    select_name(view(), "A.txt");
    scripted->questionAnswers = {QMessageBox::No};
    press(Qt::Key_Delete);
    ASSERT_EQ(scripted->calls.size(), 1);
    EXPECT_EQ(scripted->calls.at(0).kind, "question");
    EXPECT_EQ(scripted->calls.at(0).title, applicationName);
    EXPECT_EQ(scripted->calls.at(0).text, QStringLiteral("Are you shure want to remove \"%1\"?").arg(path("A.txt")));
    EXPECT_TRUE(QFileInfo::exists(path("A.txt")));
    EXPECT_EQ(removed.count(), 0);

    // Yes removes a file, and a folder with what it holds (hidden entries too).
    write_file(path("alpha/.secret"), "s");
    // alpha holds inner.txt and the hidden file written above, so its removal succeeds only if
    // hidden entries are removed too.
    for (const char *name : {"A.txt", "alpha"}) {
        scripted->questionAnswers = {QMessageBox::Yes};
        select_name(view(), name);
        view()->deleteSlot();
        EXPECT_FALSE(QFileInfo::exists(path(name))) << name;
        ASSERT_FALSE(removed.isEmpty());
        // takeLast empties the spy again, so the isEmpty() check in the next pass cannot be met by
        // the signal of this one.
        EXPECT_EQ(removed.takeLast().at(0).toString(), path(name));
    }
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
    // The disk is checked at once, but the model learns of the change through the event loop, so
    // the list has to be waited for.
    EXPECT_TRUE(wait_for([this] { return !listed_names(view()).contains("alpha"); }));
}

// Deleting a folder goes through its contents, so a link to a folder must be recognised first. If
// the deletion followed the link, Beta/keep.txt would be lost.
TEST_F(FileBrowserTest, DeletingALinkKeepsWhatItPointsTo)
{
    ASSERT_TRUE(QFile::link(path("Beta"), path("link_to_beta")));
    write_file(path("Beta/keep.txt"), "keep");
    // The link was made after the folder had been loaded. Showing the folder again waits until its
    // row is in: the fixture's 6 entries and the link make 7.
    ASSERT_TRUE(show(fixture.dir.path()));
    select_name(view(), "link_to_beta");
    scripted->questionAnswers = {QMessageBox::Yes};
    press(Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo(path("link_to_beta")).isSymLink());
    EXPECT_EQ(read_file(path("Beta/keep.txt")), "keep");
}

// The index that was current when Delete was pressed has lost its row by the time Yes is given.
// The path named in the question must still be the one acted on: the removal fails, the message
// names b.l, and the neighbouring files stay.
TEST_F(FileBrowserTest, AnItemThatGoesWhileTheQuestionWaitsIsReportedAndNothingElseIsDeleted)
{
    QSignalSpy removed(widget.get(), &FileBrowserWidget::fileRemoved);
    select_name(view(), "b.l");
    // Another program removes the file while the box is open; the list drops its row.
    scripted->beforeAnswer = [this] {
        ASSERT_TRUE(QFile::remove(path("b.l")));
        // Waiting for the row to go makes the model change under the open question. Removing the
        // file alone would not ensure that.
        ASSERT_TRUE(wait_for([this] { return !listed_names(view()).contains("b.l"); }));
    };
    scripted->questionAnswers = {QMessageBox::Yes};
    press(Qt::Key_Delete);
    EXPECT_EQ(scripted->criticalTexts(), QStringList({QStringLiteral("Can't remove \"%1\"").arg(path("b.l"))}));
    EXPECT_EQ(removed.count(), 0);
    for (const char *name : {"A.txt", "k.txt", "alpha/inner.txt"})
        EXPECT_TRUE(QFileInfo::exists(path(name))) << name;
}

// The selected file removed by another program: nothing is selected after its row goes, so Delete
// and Return, pressed for the file that was selected, act on no other one.
TEST_F(FileBrowserTest, TheSelectionOfAFileRemovedElsewhereIsClearedNotMoved)
{
    Requests requests(view());
    // b.l has a row below it and k.txt is the last row, so the selection could slip down in one
    // case and up in the other; neither may happen.
    for (const char *name : {"b.l", "k.txt"}) {
        SCOPED_TRACE(name);
        select_name(view(), name);
        ASSERT_TRUE(QFile::remove(path(name)));
        ASSERT_TRUE(wait_for([this, name] { return !listed_names(view()).contains(name); }));
        EXPECT_FALSE(view()->selectionModel()->hasSelection());
        EXPECT_FALSE(view()->currentIndex().isValid());
        press(Qt::Key_Delete);
        press(Qt::Key_Return);
        EXPECT_EQ(requests.take(), QStringList());
        // No call at all means that Delete did not even ask a question.
        EXPECT_TRUE(scripted->calls.isEmpty());
    }
    for (const char *name : {"A.txt", "alpha/inner.txt"})
        EXPECT_TRUE(QFileInfo::exists(path(name))) << name;
}

// Under a UTF-8 locale, names whose bytes are no valid UTF-8 are listed, shown with each such byte
// as the character of its value, and every request names the file's own bytes.
TEST_F(FileBrowserTest, NamesThatAreNoValidUtf8AreListedShownAndActedOnByTheirBytes)
{
    // Qt turns file names into text with the locale's codec, so it is set here rather than left to
    // the environment in which the tests run.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    keep_every_file_name();
    ASSERT_TRUE(QDir(fixture.dir.path()).mkdir("bytes"));
    const QByteArray folder = QFile::encodeName(path("bytes"));
    for (const QByteArray &name : {QByteArray("d\xe9.l"), QByteArray("\xff\xfe"), QByteArray("ok \xc3\xa9.txt")}) {
        // The system call takes the bytes as they are, with no conversion by Qt. O_EXCL makes it
        // fail if the name is already there.
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Folders too, with a file in one of them.
    for (const QByteArray &name : {QByteArray("caf\xe9"), QByteArray("z\xff")})
        ASSERT_EQ(::mkdir((folder + '/' + name).constData(), 0700), 0);
    ASSERT_TRUE(show(path("bytes")));
    const QString shownLatin = QString::fromLatin1("d\xe9.l");
    // Folders still come first, and within each group the names are ordered by what is shown, so
    // the file of the two bytes ff and fe comes last.
    EXPECT_EQ(listed_names(view()), QStringList({QString::fromLatin1("caf\xe9"), QString::fromLatin1("z\xff"), shownLatin,
                                                 QString::fromUtf8("ok \xc3\xa9.txt"), QString::fromLatin1("\xff\xfe")}));
    Requests requests(view());
    // The index is found from the decoded path, so this also checks that decoding gives the name
    // under which the model keeps the file.
    view()->setCurrentIndex(model()->index(QFile::decodeName(folder + "/d\xe9.l"), 0));
    ASSERT_EQ(current_name(view()), shownLatin);
    press(Qt::Key_Return);
    press(Qt::Key_F4);
    const QStringList taken = requests.take();
    ASSERT_EQ(taken.size(), 2);
    // Encoding the logged text again has to give back the exact bytes on disk. A name decoded with
    // a replacement character would look fine in the list but fail here.
    EXPECT_EQ(QFile::encodeName(taken.at(0)), "run " + folder + "/d\xe9.l");
    EXPECT_EQ(QFile::encodeName(taken.at(1)), "edit " + folder + "/d\xe9.l");
    EXPECT_TRUE(scripted->calls.isEmpty());

    scripted->questionAnswers = {QMessageBox::Yes};
    press(Qt::Key_Delete);
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
    struct stat info;
    // lstat is asked with the raw bytes, so the answer does not depend on the name conversion
    // under test. The file beside it, also no valid UTF-8, must still be there.
    EXPECT_NE(::lstat((folder + "/d\xe9.l").constData(), &info), 0);
    EXPECT_EQ(::lstat((folder + "/\xff\xfe").constData(), &info), 0);
}

TEST_F(FileBrowserTest, AFileGoneSinceItWasListedIsNotOpenedAsAnEmptyPage)
{
    Requests requests(view());
    select_name(view(), "A.txt");
    // Removed by another program; the list has not heard of it yet.
    ASSERT_TRUE(QFile::remove(path("A.txt")));
    // The press follows the removal without a wait, unlike in the tests above, so the row is still
    // selected. The view has to look at the disk before it sends the edit request.
    press(Qt::Key_F4);
    EXPECT_EQ(requests.take(), QStringList());
    EXPECT_EQ(scripted->criticalTexts(), QStringList({QStringLiteral("File \"%1\" doesn't exists").arg(path("A.txt"))}));
}

TEST_F(FileBrowserTest, ThePathLineShowsAFolderTypedInAndKeepsAWrongOne)
{
    FilePathEdit *line = widget->pathEdit();
    // The line takes the focus first, as it would under a user's hands, so that the focus check
    // below shows that it was passed on to the list.
    const auto typeInto = [line](const QString &text, int key, Qt::KeyboardModifiers modifiers) {
        line->setFocus();
        line->clear();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key(key), modifiers);
    };
    // An existing folder: shown, first entry selected, the list takes the focus.
    ASSERT_TRUE(shown_after(model(), [&] { typeInto(path("alpha"), Qt::Key_Return, Qt::NoModifier); }));
    EXPECT_EQ(shown(), path("alpha"));
    EXPECT_EQ(current_name(view()), "inner.txt");
    EXPECT_EQ(QApplication::focusWidget(), view());
    EXPECT_EQ(line->text(), path("alpha"));
    // Relative to the shown folder, confirmed with Ctrl+M.
    ASSERT_TRUE(shown_after(model(), [&] { typeInto("../Beta", Qt::Key_M, Qt::ControlModifier); }));
    // The typed "../Beta" is taken from the shown folder alpha, which leads to Beta beside it, and
    // the line then shows the full path instead of the typed one.
    EXPECT_EQ(shown(), path("Beta"));
    EXPECT_EQ(line->text(), path("Beta"));

    // Wrong paths: the message, the old folder, the typed text selected to type over.
    const QString wrongs[] = {path("missing"), path("A.txt"), path("missing/.."), QString()};
    // The cases are a missing folder, a file, a path through a missing folder and an empty line.
    // The third would become the fixture's own folder if ".." were resolved in the text alone, so
    // it must be refused before any such cleaning.
    for (const QString &wrong : wrongs) {
        scripted->calls.clear();
        typeInto(wrong, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(scripted->criticalTexts(), QStringList({QStringLiteral("Can't change path to \"%1\"").arg(wrong)}));
        EXPECT_EQ(scripted->calls.at(0).title, applicationName);
        EXPECT_EQ(shown(), path("Beta"));
        EXPECT_EQ(line->text(), wrong);
        // For the empty line both sides are empty, so only the other three cases say something
        // about the selection.
        EXPECT_EQ(line->selectedText(), wrong);
    }
    // Ctrl+Shift+M, a plain M and Escape are ordinary editing keys.
    scripted->calls.clear();
    line->clear();
    QTest::keyClick(line, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(line, "m");
    QTest::keyClick(line, Qt::Key_Escape);
    // Only the plain M has put a letter in the line. Ctrl+Shift+M did not confirm, which would
    // have opened a box, and Escape did not clear the text.
    EXPECT_EQ(line->text(), "m");
    EXPECT_TRUE(scripted->calls.isEmpty());
}

TEST_F(FileBrowserTest, ThePathLineIsNotOverwrittenByAFolderLeftOrWhileTheUserTypes)
{
    FilePathEdit *line = widget->pathEdit();
    // A late report of a folder no longer shown.
    emit model()->directoryLoaded(path("alpha"));
    EXPECT_EQ(line->text(), shown());
    // The shown folder reloaded while the user types in the line.
    line->setFocus();
    QTest::keyClicks(line, "/typ");
    emit model()->directoryLoaded(shown());
    // The report is for the right folder this time, so the focus in the line is the only thing
    // that protects the typed text.
    EXPECT_EQ(line->text(), shown() + "/typ");
    // Once the list has the focus again, the line follows the shown folder.
    view()->setFocus();
    emit model()->directoryLoaded(shown());
    EXPECT_EQ(line->text(), shown());
}

TEST_F(FileBrowserTest, NewFoldersAreMadeOneLevelDeepAndSelected)
{
    // Cancelled, or empty: nothing.
    widget->newFolderSlot();
    // With no answer in the script the dialog counts as cancelled and is noted as unexpected. The
    // note is cleared, or TearDown would fail the test for it.
    ASSERT_EQ(scripted->unexpected.size(), 1);
    scripted->unexpected.clear();
    scripted->textAnswers = {""};
    widget->newFolderSlot();
    EXPECT_EQ(scripted->calls.last().title, "Create new directory");
    EXPECT_EQ(scripted->calls.last().text, "Directory name");

    scripted->textAnswers = {"fresh folder"};
    widget->newFolderSlot();
    EXPECT_TRUE(QFileInfo(path("fresh folder")).isDir());
    // Checked without a wait: the new folder has to be the current item as soon as the slot
    // returns.
    EXPECT_EQ(current_name(view()), "fresh folder");
    EXPECT_EQ(QApplication::focusWidget(), view());

    struct Case
    {
        QString name;
        QString message;
    };
    // The four ways to fail are a folder that exists, a parent that does not, a file in the way
    // and a name with a null character. Only the first has its own message. The last name would be
    // cut to "nul" if it were passed on as a C string, and the check after the loop makes sure
    // that no such folder appears.
    const Case failures[] = {
        {"Beta", QStringLiteral("Directory \"%1\" already exists").arg(path("Beta"))},
        {"gone/deeper", QStringLiteral("Can't create directory \"%1\"").arg(path("gone/deeper"))},
        {"A.txt", QStringLiteral("Can't create directory \"%1\"").arg(path("A.txt"))},
        {QStringLiteral("nul") + QChar(0) + "x", QStringLiteral("Can't create directory \"%1\"").arg(path(QStringLiteral("nul") + QChar(0) + "x"))},
    };
    for (const Case &failure : failures) {
        scripted->calls.clear();
        scripted->textAnswers = {failure.name};
        widget->newFolderSlot();
        EXPECT_EQ(scripted->criticalTexts(), QStringList({failure.message}));
        // The folder made earlier stays current, so a failure does not disturb the selection.
        EXPECT_EQ(current_name(view()), "fresh folder");
    }
    // The missing parent must not be left behind either: only the last part of a name is ever
    // created.
    EXPECT_FALSE(QFileInfo::exists(path("gone")));
    EXPECT_FALSE(QFileInfo::exists(path("nul")));
    EXPECT_TRUE(QFileInfo(path("A.txt")).isFile());

    // A name with an existing folder part makes the folder there; the list's selection stays.
    scripted->textAnswers = {"Beta/inside"};
    // The new folder lies in Beta and has no row in the shown folder, so there is nothing here to
    // select.
    widget->newFolderSlot();
    EXPECT_TRUE(QFileInfo(path("Beta/inside")).isDir());
    EXPECT_EQ(current_name(view()), "fresh folder");
}

TEST_F(FileBrowserTest, TheFolderChooserShowsTheChosenFolder)
{
    widget->openAction()->trigger();
    // The chooser is first opened without an answer, which counts as cancelling: the call is noted
    // as unexpected and cleared, and the shown folder has to stay.
    ASSERT_EQ(scripted->unexpected.size(), 1);
    scripted->unexpected.clear();
    EXPECT_EQ(scripted->calls.last().kind, "directory");
    EXPECT_EQ(scripted->calls.last().title, "Select directory");
    EXPECT_EQ(shown(), fixture.dir.path());

    scripted->fileAnswers = {path("Beta")};
    // The focus is taken away so that the last check proves the slot gives it back to the list.
    view()->clearFocus();
    ASSERT_TRUE(shown_after(model(), [this] { widget->selectFolderSlot(); }));
    EXPECT_EQ(shown(), path("Beta"));
    EXPECT_EQ(QApplication::focusWidget(), view());
}

TEST_F(FileBrowserTest, ColumnWidthsAreStoredAndOnlyStoredOnesRestored)
{
    // The widths before anything is stored. They are the reference for the first restore, which
    // must change nothing, and later for the column whose stored value is unusable.
    const int widths[] = {view()->columnWidth(0), view()->columnWidth(1), view()->columnWidth(2),
                          view()->columnWidth(3)};
    widget->restoreGeometry();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view()->columnWidth(i), widths[i]) << i;
    {
        // The settings object lives only in this block, so it is gone before the widget reads the
        // widths.
        SettingsFile settings = qrl_test::user_settings();
        settings.setValue("FileBrowser/c0", 123);
        // Not a number, so column 1 has to keep its width instead of shrinking to the 0 that a
        // failed conversion gives. The text "77" below does convert and is used.
        settings.setValue("FileBrowser/c1", "wide");
        settings.setValue("FileBrowser/c2", "77");
    }
    widget->restoreGeometry();
    EXPECT_EQ(view()->columnWidth(0), 123);
    EXPECT_EQ(view()->columnWidth(1), widths[1]);
    EXPECT_EQ(view()->columnWidth(2), 77);

    // One width is changed after the restore, so the saved values must come from the view as it is
    // now and not from what was stored before.
    view()->setColumnWidth(1, 55);
    widget->saveGeometry();
    SettingsFile settings = qrl_test::user_settings();
    // The last column fills the rest of the list.
    const int saved[] = {123, 55, 77, view()->columnWidth(3)};
    // A width that was not saved would read as 0 here and differ from the column's real width.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(settings.value(QStringLiteral("FileBrowser/c%1").arg(i)).toInt(), saved[i]) << i;
}

} // namespace
