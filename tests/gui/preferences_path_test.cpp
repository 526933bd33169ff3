// The "Path" page of the preferences: the search-path file read and written, the list edited
// with its buttons, and the path watcher following an accepted dialog.
#include "preferences_test_support.h"

#include "console.h"
#include "main_window.h"
#include "path_preferences_dialog.h"
#include "preferences_dialog.h"

#include "path_watcher.h"
#include "search_path_file.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qrl_test;

namespace {

class PathPageTest : public PreferencesTest
{
protected:
    // The five buttons that need a selection, as enabled (1) or not (0): remove, to top, up,
    // down, to bottom.
    static QString buttonStates(PathPreferencesDialog *page)
    {
        QString states;
        for (const char *name : {"removeButton", "moveToTopButton", "moveUpButton", "moveDownButton",
                                 "moveToBottomButton"})
            states += page->button(QLatin1String(name))->isEnabled() ? '1' : '0';
        return states;
    }

    // A page on its own, shown, over the search-path file as it is now.
    std::unique_ptr<PathPreferencesDialog> openPage()
    {
        auto page = std::make_unique<PathPreferencesDialog>();
        show(page.get());
        return page;
    }

    // Runs `command` in the window's console; the console's text it added.
    QString run(const QString &command)
    {
        const int before = text().size();
        enter(command);
        waitForIdlePrompt();
        return text().mid(before);
    }
};

TEST_F(PathPageTest, LoadsTheFileTrimmedWithBlankLinesAsEmptyRows)
{
    writePathFile("  /no/such/dir  \n\n   \n\t/other\t\n/last");
    auto page = openPage();
    EXPECT_EQ(page->paths(), QStringList({"/no/such/dir", "", "/other", "/last"}));
    EXPECT_EQ(page->currentRow(), -1);
    EXPECT_EQ(buttonStates(page.get()), "00000");
    EXPECT_TRUE(page->button("addFolderButton")->isEnabled());
    EXPECT_TRUE(page->button("addWithSubfoldersButton")->isEnabled());

    // Unchanged, nothing is written; a move writes the rows back trimmed, the blank one empty.
    const QDateTime written = QFileInfo(path_file_path()).lastModified();
    EXPECT_FALSE(page->save());
    EXPECT_EQ(pathFileText(), QByteArray("  /no/such/dir  \n\n   \n\t/other\t\n/last"));
    EXPECT_EQ(QFileInfo(path_file_path()).lastModified(), written);
    selectRow(page.get(), 3);
    click(page->button("moveUpButton"));
    EXPECT_TRUE(page->save());
    EXPECT_EQ(pathFileText(), QByteArray("/no/such/dir\n\n/last\n/other\n"));
}

TEST_F(PathPageTest, MissingFileGivesAnEmptyListAndAnUnreadableOneATellingBox)
{
    {
        auto page = openPage();
        EXPECT_TRUE(page->paths().isEmpty());
        EXPECT_FALSE(page->save());
        EXPECT_FALSE(pathFileExists());
    }
    EXPECT_TRUE(scripted->calls.isEmpty());

    // A folder where the file should be can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(path_file_path()));
    auto page = openPage();
    EXPECT_TRUE(page->paths().isEmpty());
    EXPECT_EQ(scripted->criticalTexts(), QStringList({"Can't open path file to read"}));
    const QString folder = makeDir("a");
    scripted->fileAnswers.push_back(folder);
    click(page->button("addFolderButton"));
    EXPECT_FALSE(page->save());
    EXPECT_EQ(scripted->criticalTexts(),
              QStringList({"Can't open path file to read", "Not a file: \"" + path_file_path() + "\""}));
    EXPECT_TRUE(QFileInfo(path_file_path()).isDir());
    EXPECT_EQ(scripted->calls.first().title, "Quadrel");
}

TEST_F(PathPageTest, AddFolderAppendsOnceAndPointsAtARepeat)
{
    const QString a = makeDir("a");
    const QString b = makeDir("b");
    auto page = openPage();
    scripted->fileAnswers = {a, b, QString(), a};
    click(page->button("addFolderButton"));
    click(page->button("addFolderButton"));
    EXPECT_EQ(page->paths(), QStringList({a, b}));
    EXPECT_EQ(page->currentRow(), -1) << "a new row is not selected";
    EXPECT_TRUE(page->isChanged());

    // Cancelled: nothing. A repeat: the box, and the listed row becomes current.
    click(page->button("addFolderButton"));
    scripted->questionAnswers.push_back(QMessageBox::Ok);
    click(page->button("addFolderButton"));
    EXPECT_EQ(page->paths(), QStringList({a, b}));
    EXPECT_EQ(page->currentRow(), 0);
    ASSERT_EQ(scripted->calls.size(), 5);
    EXPECT_EQ(scripted->calls[0].kind, "directory");
    EXPECT_EQ(scripted->calls[0].title, "Select directory");
    EXPECT_EQ(scripted->calls[4].kind, "information");
    EXPECT_EQ(scripted->calls[4].text, "Path already added");
}

TEST_F(PathPageTest, AddWithSubfoldersWalksDepthFirstAndEndsOnALinkLoop)
{
    const QString top = makeDir("tree");
    makeDir("tree/child/grandchild");
    makeDir("tree/.hidden");
    auto page = openPage();
    scripted->fileAnswers = {top, top};
    click(page->button("addWithSubfoldersButton"));
    const QStringList three = {top, top + "/child", top + "/child/grandchild"};
    EXPECT_EQ(page->paths(), three);
    click(page->button("addWithSubfoldersButton"));
    EXPECT_EQ(page->paths(), three + three) << "no duplicate check";
    EXPECT_TRUE(page->isChanged());

    // A link back up the tree is listed once and not followed again.
    ASSERT_TRUE(QFile::link(top, top + "/child/grandchild/up"));
    auto again = openPage();
    again->addRecursively(top);
    EXPECT_EQ(again->paths(), three + QStringList({top + "/child/grandchild/up"}));
}

TEST_F(PathPageTest, ButtonsFollowTheSelectionAndMovesKeepTheMovedRowCurrent)
{
    writePathFile("/r0\n/r1\n/r2\n/r3\n");
    auto page = openPage();
    struct Step
    {
        const char *what;
        int select;          // row clicked first, -1 for none
        const char *button;  // clicked afterwards, null for none
        const char *rows;    // the list afterwards
        int current;         // the current row afterwards
        const char *states;  // buttonStates afterwards
    };
    const Step steps[] = {
        {"first row selected", 0, nullptr, "/r0 /r1 /r2 /r3", 0, "10011"},
        {"last row selected", 3, nullptr, "/r0 /r1 /r2 /r3", 3, "11100"},
        {"middle row selected", 1, nullptr, "/r0 /r1 /r2 /r3", 1, "11111"},
        {"second to top", 1, "moveToTopButton", "/r1 /r0 /r2 /r3", 0, "10011"},
        {"down", -1, "moveDownButton", "/r0 /r1 /r2 /r3", 1, "11111"},
        {"to bottom", -1, "moveToBottomButton", "/r0 /r2 /r3 /r1", 3, "11100"},
        {"up", -1, "moveUpButton", "/r0 /r2 /r1 /r3", 2, "11111"},
        // The next row takes the removed one's place as the selected, current row.
        {"remove", -1, "removeButton", "/r0 /r2 /r3", 2, "11100"},
    };
    for (const Step &step : steps) {
        if (step.select >= 0)
            selectRow(page.get(), step.select);
        if (step.button)
            click(page->button(step.button));
        EXPECT_EQ(page->paths().join(' '), step.rows) << step.what;
        EXPECT_EQ(page->currentRow(), step.current) << step.what;
        EXPECT_EQ(buttonStates(page.get()), step.states) << step.what;
    }

    // Only one row: no move can act; removing it leaves nothing selected.
    writePathFile("/only\n");
    auto single = openPage();
    selectRow(single.get(), 0);
    EXPECT_EQ(buttonStates(single.get()), "10000");
    single->moveUp();
    single->moveToBottom();
    EXPECT_FALSE(single->isChanged());
    click(single->button("removeButton"));
    EXPECT_TRUE(single->paths().isEmpty());
    EXPECT_EQ(buttonStates(single.get()), "00000");
    EXPECT_TRUE(single->save());
    EXPECT_EQ(pathFileText(), QByteArray());
    EXPECT_TRUE(pathFileExists());
}

// A row keeps its entry's bytes and shows them as UTF-8 where they are valid: a folder named in
// Latin-1 ("d" E9) shows as "dé", like the one named "dé" in UTF-8 beside it, and each goes back
// to the file as it came. A line holding a NUL byte names no folder: it is damage, not shown and
// not written back. Removing or moving another row rewrites only the order; a picked folder is
// compared by its bytes.
TEST_F(PathPageTest, RowsKeepTheirBytesAndShowAsUtf8WhereValid)
{
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray latin = base + "/d\xe9";
    ASSERT_EQ(::mkdir(latin.constData(), 0700), 0);
    struct Remove
    {
        QByteArray name;
        ~Remove() { ::rmdir(name.constData()); }
    } remove{latin};
    const QString utf8Folder = makeDir(QStringLiteral("d\u00e9"));
    const QByteArray utf8 = QFile::encodeName(utf8Folder);
    ASSERT_EQ(utf8, base + "/d\xc3\xa9");
    const QByteArray third = QFile::encodeName(makeDir("third"));
    const QByteArray nul = base + "/no" + QByteArray(1, '\0') + "where";
    writePathFile(latin + "\n" + utf8 + "\n" + third + "\n" + nul + "\n");

    auto page = openPage();
    QAbstractItemModelTester tester(page->listView()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QString shown = dir.path() + QStringLiteral("/d\u00e9");
    EXPECT_EQ(page->paths(), QStringList({shown, shown, QFile::decodeName(third)}));

    selectRow(page.get(), 2);
    click(page->button("removeButton"));
    EXPECT_TRUE(page->save());
    EXPECT_EQ(pathFileText(), latin + "\n" + utf8 + "\n");

    selectRow(page.get(), 0);
    click(page->button("moveToBottomButton"));
    EXPECT_EQ(page->currentRow(), 1);
    EXPECT_TRUE(page->save());
    EXPECT_EQ(pathFileText(), utf8 + "\n" + latin + "\n");

    // The folder picked is the UTF-8 one: its own row is pointed at, not the one that looks alike.
    scripted->fileAnswers.push_back(utf8Folder);
    scripted->questionAnswers.push_back(QMessageBox::Ok);
    click(page->button("addFolderButton"));
    EXPECT_EQ(scripted->calls.last().text, "Path already added");
    EXPECT_EQ(page->currentRow(), 0);
    EXPECT_EQ(page->entries(), QList<QByteArray>({utf8, latin}));
}

// "Add with Subfolders" walks the folders by their bytes: a subfolder named in Latin-1 is added
// as the name it has, not as a look-alike in UTF-8 that names nothing.
TEST_F(PathPageTest, SubfoldersAreAddedByTheBytesOfTheirNames)
{
    const QString top = makeDir("top");
    const QByteArray latin = QFile::encodeName(top) + "/d\xe9";
    ASSERT_EQ(::mkdir(latin.constData(), 0700), 0);
    struct Remove
    {
        QByteArray name;
        ~Remove() { ::rmdir(name.constData()); }
    } remove{latin};
    auto page = openPage();
    scripted->fileAnswers.push_back(top);
    click(page->button("addWithSubfoldersButton"));
    EXPECT_EQ(page->entries(), QList<QByteArray>({QFile::encodeName(top), latin}));
    EXPECT_EQ(page->paths(), QStringList({top, top + QStringLiteral("/d\u00e9")}));
    EXPECT_TRUE(page->save());
    EXPECT_EQ(pathFileText(), QFile::encodeName(top) + "\n" + latin + "\n");
}

// The whole road: the File menu opens the dialog, the page adds a folder of script files,
// "&Apply" writes the file and the watcher compiles the folder's functions at once; removing
// the folder later drops them. Cancelled, nothing changes.
TEST_F(PathPageTest, AcceptedChangesReachThePathWatcherAndCancelledOnesDoNot)
{
    const QString lib = makeDir("lib");
    write_file(lib + "/pf_answer.l", "function pf_answer() {\nreturn 41 + 1;\n}\n");
    openWindow();
    QAction *preferences = window->preferencesMenuItem();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->text(), "Preferences");

    scripted->fileAnswers.push_back(lib);
    answer = [](QDialog *dialog) {
        auto *prefs = qobject_cast<PreferencesDialog *>(dialog);
        ASSERT_NE(prefs, nullptr);
        prefs->tabWidget()->setCurrentWidget(prefs->pathPage());
        click(prefs->pathPage()->button("addFolderButton"));
        click(prefs->cancelButton());
    };
    preferences->trigger();
    EXPECT_FALSE(pathFileExists());
    EXPECT_TRUE(pathWatcher->directories().isEmpty());
    EXPECT_TRUE(run("pf_answer()").contains("Function not found: \"pf_answer\""));

    scripted->fileAnswers.push_back(lib);
    answer = [](QDialog *dialog) {
        auto *prefs = qobject_cast<PreferencesDialog *>(dialog);
        click(prefs->pathPage()->button("addFolderButton"));
        click(prefs->applyButton());
    };
    preferences->trigger();
    EXPECT_EQ(pathFileText(), (lib + "\n").toUtf8());
    EXPECT_EQ(pathWatcher->directories(), QStringList({QFileInfo(lib).canonicalFilePath()}));
    EXPECT_TRUE(run("pf_answer()").contains("42")) << text().toStdString();

    answer = [](QDialog *dialog) {
        auto *prefs = qobject_cast<PreferencesDialog *>(dialog);
        EXPECT_EQ(prefs->pathPage()->paths().size(), 1);
        selectRow(prefs->pathPage(), 0);
        click(prefs->pathPage()->button("removeButton"));
        click(prefs->applyButton());
    };
    preferences->trigger();
    EXPECT_EQ(pathFileText(), QByteArray());
    EXPECT_TRUE(pathWatcher->directories().isEmpty());
    EXPECT_TRUE(run("pf_answer()").contains("Function not found: \"pf_answer\""));
    EXPECT_EQ(dialogsShown, QStringList({"PreferencesDialog", "PreferencesDialog", "PreferencesDialog"}));
}

// "&Apply" without a change on the page neither writes the file nor rescans: a script file
// added behind the watcher's back stays unknown until a rescan.
TEST_F(PathPageTest, ApplyWithoutAChangeLeavesFileAndWatcherAlone)
{
    const QString lib = makeDir("lib");
    writePathFile((lib + "\n").toUtf8());
    openWindow();
    ASSERT_EQ(pathWatcher->directories().size(), 1);
    write_file(lib + "/pf_later.l", "function pf_later() {\nreturn 7;\n}\n");
    const QDateTime written = QFileInfo(path_file_path()).lastModified();
    const int compiled = pathWatcher->compileCount();
    answer = [](QDialog *dialog) { click(qobject_cast<PreferencesDialog *>(dialog)->applyButton()); };
    window->showPreferences();
    EXPECT_EQ(pathFileText(), (lib + "\n").toUtf8());
    EXPECT_EQ(QFileInfo(path_file_path()).lastModified(), written);
    EXPECT_EQ(pathWatcher->compileCount(), compiled);
    EXPECT_TRUE(run("pf_later()").contains("Function not found"));
}

// A file that cannot be written keeps the old one and leaves the rescan out; the dialog closes
// as accepted all the same.
TEST_F(PathPageTest, AFailedWriteKeepsTheOldPathAndStartsNoRescan)
{
    ASSERT_TRUE(QDir().mkpath(path_file_path()));
    openWindow();
    const QString lib = makeDir("lib");
    write_file(lib + "/pf_never.l", "function pf_never() {\nreturn 1;\n}\n");
    scripted->fileAnswers.push_back(lib);
    int result = -1;
    answer = [&result](QDialog *dialog) {
        auto *prefs = qobject_cast<PreferencesDialog *>(dialog);
        click(prefs->pathPage()->button("addFolderButton"));
        click(prefs->applyButton());
        result = dialog->result();
    };
    const int compiled = pathWatcher->compileCount();
    window->showPreferences();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(scripted->criticalTexts().contains("Not a file: \"" + path_file_path() + "\""))
        << scripted->criticalTexts().join('|').toStdString();
    EXPECT_EQ(pathWatcher->compileCount(), compiled);
    EXPECT_TRUE(pathWatcher->directories().isEmpty());
}

} // namespace
