/*
 * Drives the workspace dock inside a running main window and checks which actions it offers, what
 * it asks and what ends up in the workspace or on disk. Commands passed to run() fill the
 * workspace, select() picks cells of the variable table, and a slot or key press then triggers the
 * action under test. Slots that open a dialog need their answer beforehand, so tests fill scripted
 * or dialogAnswers first and call the slot afterwards. Results are read back through the variable
 * names, the value texts, the written files and the recorded calls. Settings come into play in the
 * last test, which closes and reopens the window around them.
 */
#include "support/user_settings.h"
#include "workspace_test_support.h"

#include "csv_dialog.h"
#include "main_window.h"
#include "variable_view.h"

#include "constants.h"
#include "script.h"
#include "virtual_machine.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <sys/stat.h>

using namespace qrl_test;

namespace {

// The action states are packed into strings of 0 and 1, so one comparison covers a whole toolbar
// or menu and a failure shows which position differs.
class WorkspaceDockTest : public WorkspaceTest
{
protected:
    // Looked up on each call, because a test that closes and reopens the window gets a new view
    // and a kept pointer would dangle.
    VariableView *view() const { return dock()->view(); }
    // Takes {row, column} pairs and replaces the old selection. Single cells are selected, not
    // whole rows, so {{1, 0}, {0, 1}} gives two cells that lie in different rows.
    void select(std::initializer_list<std::pair<int, int>> cells)
    {
        view()->selectionModel()->clearSelection();
        for (const auto &cell : cells)
            view()->selectionModel()->select(model()->index(cell.first, cell.second), QItemSelectionModel::Select);
    }
    // Enabled states of load, merge, load from text, save selected, save workspace, save as
    // text, remove, clear.
    QString toolbarState() const
    {
        QString state;
        // The order here fixes the position of each digit: "11101001" means load, merge, load from
        // text, save workspace and clear are enabled. Nothing is refreshed first, so the dock
        // itself must have kept the actions up to date.
        for (QAction *action : {dock()->loadAction(), dock()->mergeAction(), dock()->loadFromTextAction(),
                                dock()->saveSelectedAction(), dock()->saveWorkspaceAction(),
                                dock()->saveAsTextAction(), dock()->removeAction(), dock()->clearAction()})
            state += action->isEnabled() ? '1' : '0';
        return state;
    }
    // Copy, remove, save, save as text of the context menu.
    QString menuState() const
    {
        // No menu is opened in these tests, so the actions have to be brought up to date by hand
        // before they are read.
        view()->updateMenuActions();
        QString state;
        for (QAction *action : {view()->copyAction(), view()->removeAction(), view()->saveAction(),
                                view()->saveAsTextAction()})
            state += action->isEnabled() ? '1' : '0';
        return state;
    }
    // A load-from-text dialog answered with a name and a type button.
    void answerText(const QString &name, const char *type = "doubleRadioButton")
    {
        // The answer runs later, when the dialog is up, so the name is captured by value. The type
        // is captured as a bare pointer and must outlive the call, as a string literal does. OK is
        // clicked last because it submits the type and name set before it.
        dialogAnswers.push_back([name, type](QDialog *dialog) {
            auto *csv = qobject_cast<CSVDialog *>(dialog);
            ASSERT_NE(csv, nullptr);
            csv->findChild<QRadioButton *>(type)->click();
            csv->nameEdit()->setText(name);
            csv->okButton()->click();
        });
    }
};

TEST_F(WorkspaceDockTest, TheToolbarFollowsTheWorkspaceTheSelectionAndTheRun)
{
    // Clear comes first on the toolbar, although it is the last digit in toolbarState(). The lists
    // are compared whole, so a changed order or an additional action fails as well.
    const QStringList texts = {"Clear", "Load", "Merge", "Load from text", "Save selected", "Save workspace",
                               "Save as text", "Remove"};
    QStringList shown;
    for (QAction *action : dock()->toolBar()->actions())
        shown.append(action->text());
    EXPECT_EQ(shown, texts);
    EXPECT_EQ(toolbarState(), "11100000");
    EXPECT_EQ(menuState(), "0000");

    run("a = 1; b = 2");
    EXPECT_EQ(toolbarState(), "11101001");
    EXPECT_EQ(view()->rowHeight(0), 18);
    // Both cells belong to one variable, yet save as text stays off in the toolbar and the menu. A
    // single selected cell, as in the next selection, turns it on.
    select({{0, 0}, {0, 1}});
    EXPECT_EQ(toolbarState(), "11111011");
    EXPECT_EQ(menuState(), "1110");
    select({{1, 1}});
    EXPECT_EQ(toolbarState(), "11111111");
    EXPECT_EQ(menuState(), "1111");

    // Busy: only copying is left.
    dock()->setReady(false);
    EXPECT_EQ(toolbarState(), "00000000");
    EXPECT_EQ(menuState(), "1000");
    // The slots are also called directly, since a disabled action alone would not stop a key press
    // or another caller. Both variables must survive all three attempts.
    QTest::keyClick(view(), Qt::Key_Delete);
    view()->removeSlot();
    dock()->clearSlot();
    EXPECT_EQ(names(), QStringList({"a", "b"}));
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
    // The cell at row 1, column 1 is still selected, which is the value of b.
    EXPECT_EQ(QApplication::clipboard()->text(), "2");
    write_file(path("t.csv"), "1\n");
    // The file exists and holds a valid number, so only the busy state can be the cause of the
    // refusal. It must come without a dialog or a message.
    EXPECT_FALSE(dock()->loadFromText(path("t.csv")));
    EXPECT_TRUE(dialogsShown.isEmpty());
    EXPECT_TRUE(scripted->calls.isEmpty());
    dock()->setReady(true);
    // The selection outlasts the busy time, so the actions that depend on it come back too.
    EXPECT_EQ(toolbarState(), "11111111");
}

TEST_F(WorkspaceDockTest, KeysCopyWithControlOnlyAndDeleteRemoves)
{
    run("a = 1; b = 2");
    // A known text on the clipboard tells a key press that copies nothing from one that copies.
    QApplication::clipboard()->setText("before");
    select({{1, 0}, {0, 1}});
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
    // Cells are joined in row order, not in the order they were selected: the value of a from row
    // 0, then the name b from row 1.
    EXPECT_EQ(QApplication::clipboard()->text(), "1 b");
    select({{0, 0}});
    QTest::keyClick(view(), Qt::Key_Delete);
    EXPECT_EQ(names(), QStringList({"b"}));
    // Removing the selected variable leaves nothing selected: b moves up to row 0, but save
    // selected, save as text and remove are off again.
    EXPECT_EQ(toolbarState(), "11101001");
}

TEST_F(WorkspaceDockTest, ClearAndLoadAskFirst)
{
    const QString file = path("w.qwk");
    run("a = 1");
    // The file is written while a is the only variable. Loading it later must therefore drop b,
    // which shows that load replaces the workspace and does not merge into it.
    saveAs(file);
    run("b = 2");
    scripted->questionAnswers = {QMessageBox::No};
    dock()->clearSlot();
    EXPECT_EQ(scripted->calls.last().text, "Are you sure want to clear workspace?");
    EXPECT_EQ(names(), QStringList({"a", "b"}));
    EXPECT_EQ(toolbarState(), "11101001");

    scripted->questionAnswers = {QMessageBox::No};
    dock()->loadSlot();
    EXPECT_EQ(scripted->calls.last().text, "All your current variables will be removed. Continue?");
    EXPECT_EQ(names(), QStringList({"a", "b"}));
    scripted->questionAnswers = {QMessageBox::Yes};
    scripted->fileAnswers = {file};
    dock()->loadSlot();
    EXPECT_EQ(names(), QStringList({"a"}));

    scripted->questionAnswers = {QMessageBox::Yes};
    dock()->clearSlot();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_EQ(toolbarState(), "11100000");
    // An empty workspace loads without the question.
    scripted->calls.clear();
    scripted->fileAnswers = {file};
    dock()->loadSlot();
    EXPECT_EQ(names(), QStringList({"a"}));
    ASSERT_EQ(scripted->calls.size(), 1);
    EXPECT_EQ(scripted->calls[0].kind, "open");
    EXPECT_EQ(scripted->calls[0].title, "Load workspace");
}

TEST_F(WorkspaceDockTest, SaveWorkspaceAddsTheSuffixAndAsksBeforeReplacing)
{
    run("a = 1; s = \"x\"");
    scripted->fileAnswers = {path("all")};
    dock()->saveAllSlot();
    ASSERT_TRUE(QFile::exists(path("all.qwk")));
    // An existing file: No keeps it, Yes replaces it; a capital suffix gets the suffix again.
    run("a = 2");
    scripted->fileAnswers = {path("all.qwk")};
    scripted->questionAnswers = {QMessageBox::No};
    // The variable a has changed since the file was written, so a replaced file must differ from
    // these bytes.
    const QByteArray before = read_file(path("all.qwk"));
    scripted->calls.clear();
    dock()->saveAllSlot();
    EXPECT_EQ(read_file(path("all.qwk")), before);
    EXPECT_EQ(scripted->calls.last().text, "File \"all\" already exists.\nDo you want to replace it?");
    // One question: the chooser leaves it to the dock, which asks with an information box.
    ASSERT_EQ(scripted->calls.size(), 2);
    EXPECT_EQ(scripted->calls.at(0).kind, "save");
    EXPECT_FALSE(scripted->calls.at(0).chooserAsksOverwrite);
    EXPECT_EQ(scripted->calls.at(1).kind, "information");
    EXPECT_EQ(scripted->calls.at(1).defaultButton, QMessageBox::No);
    // The name is given without a suffix, but the target is still all.qwk, so the existing file is
    // found only if the suffix is added before the check.
    scripted->fileAnswers = {path("all")};
    scripted->questionAnswers = {QMessageBox::Yes};
    dock()->saveAllSlot();
    EXPECT_NE(read_file(path("all.qwk")), before);
    scripted->fileAnswers = {path("big.QWK")};
    dock()->saveAllSlot();
    EXPECT_TRUE(QFile::exists(path("big.QWK.qwk")));

    // Save selected writes the selected variables only.
    select({{1, 0}, {1, 1}});
    scripted->fileAnswers = {path("one")};
    scripted->calls.clear();
    dock()->saveSlot();
    ASSERT_EQ(scripted->calls.size(), 1);
    EXPECT_FALSE(scripted->calls.at(0).chooserAsksOverwrite);
    // Emptying the workspace first makes sure that whatever is listed after the load came from the
    // file.
    run("clear");
    run(QString("load(\"%1\")").arg(path("one.qwk")));
    EXPECT_EQ(names(), QStringList({"s"}));
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
}

TEST_F(WorkspaceDockTest, SaveAsTextWritesOneVariableAndRefusesEmptyData)
{
    run("m = [1, 2; 3, 4]; e = []");
    // Row 0 is m and row 1 is e: the rows follow the order of creation here, not the alphabet.
    select({{0, 1}});
    scripted->fileAnswers = {path("m.csv")};
    dock()->saveAsCSVSlot();
    EXPECT_EQ(read_file(path("m.csv")), "1;2\n3;4\n");
    EXPECT_EQ(scripted->calls.last().title, "Save variable as text");

    select({{1, 0}});
    scripted->calls.clear();
    dock()->saveAsCSVSlot();
    EXPECT_EQ(scripted->criticalTexts(), QStringList({"Can't save empty data"}));
    // The error is the only call, so the refusal comes before a file is asked for.
    EXPECT_EQ(scripted->calls.size(), 1);
}

TEST_F(WorkspaceDockTest, LoadFromTextProposesTheBaseNameAndStoresTheValue)
{
    write_file(path("data.old.csv"), "1;2\n3;4\n");
    dialogAnswers.push_back([](QDialog *dialog) {
        auto *csv = static_cast<CSVDialog *>(dialog);
        // The proposal ends at the first dot, so data.old.csv gives "data" and not "data.old".
        EXPECT_EQ(csv->nameEdit()->text(), "data");
        EXPECT_TRUE(csv->doubleButton()->isChecked());
        csv->okButton()->click();
    });
    EXPECT_TRUE(dock()->loadFromText(path("data.old.csv")));
    EXPECT_EQ(valueText("data"), "<2x2 double>");
    // Indexes count from zero and each line of the file is a row, so [1, 0] is the first value of
    // the second line.
    run("r = data[1, 0]");
    EXPECT_EQ(valueText("r"), "3");

    // Strings and booleans, and a replaced variable asked about first (No keeps the dialog
    // open with the name).
    write_file(path("flags.txt"), "1;0\n");
    answerText("data", "booleanRadioButton");
    dialogAnswers.push_back([](QDialog *dialog) {
        auto *csv = static_cast<CSVDialog *>(dialog);
        EXPECT_EQ(csv->nameEdit()->text(), "data");
        csv->okButton()->click();
    });
    // One load takes two dialog answers here. The first OK meets No and the second meets Yes. The
    // second answer clicks no type button, so the bool result also shows that the chosen type was
    // kept.
    scripted->questionAnswers = {QMessageBox::No, QMessageBox::Yes};
    EXPECT_TRUE(dock()->loadFromText(path("flags.txt")));
    EXPECT_EQ(valueText("data"), "<1x2 bool>");
    EXPECT_EQ(scripted->calls.last().text, "Workspace already contains variable \"data\". Replace it?");
    // The blanks around the name are cut off before the variable is stored. The file is the same
    // as before, but its 1 and 0 are now kept as strings.
    answerText(" words ", "stringRadioButton");
    EXPECT_TRUE(dock()->loadFromText(path("flags.txt")));
    EXPECT_EQ(valueText("words"), "<1x2 string>");

    // A leading UTF-8 byte-order mark is no part of the first value.
    write_file(path("marked.csv"), "\xef\xbb\xbf" "0.25;2\n");
    // The literal above is split after the mark because a hex escape takes in every hex digit that
    // follows, and the 0 of 0.25 would become part of it.
    answerText("marked", "doubleRadioButton");
    EXPECT_TRUE(dock()->loadFromText(path("marked.csv")));
    EXPECT_EQ(valueText("marked"), "<1x2 double>");
    run("m0 = marked[0, 0]");
    EXPECT_EQ(valueText("m0"), "0.25");
}

TEST_F(WorkspaceDockTest, LoadFromTextRefusals)
{
    write_file(path("empty.csv"), "");
    write_file(path("half.csv"), "0.5\n");
    write_file(path("2nd.csv"), "7\n");
    // A pipe is refused before it is opened, which would wait for a writer.
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe.csv")).constData(), 0600), 0);
    // The order of these calls matters, as the messages are compared below as one list.
    EXPECT_FALSE(dock()->loadFromText(path("empty.csv")));
    EXPECT_FALSE(dock()->loadFromText(path("none.csv")));
    EXPECT_FALSE(dock()->loadFromText(path("pipe.csv")));
    answerText("h", "booleanRadioButton");
    EXPECT_FALSE(dock()->loadFromText(path("half.csv")));
    EXPECT_EQ(scripted->criticalTexts(),
              QStringList({"File is empty", QString("File \"%1\" doesn't exists").arg(path("none.csv")),
                           QString("Not a file: \"%1\"").arg(path("pipe.csv")), "Can't convert value to boolean"}));
    // Just one dialog for four loads: the empty, absent and pipe paths are refused before it
    // opens, while 0.5 fails as a boolean only after OK.
    EXPECT_EQ(dialogsShown, QStringList({"CSVDialog"}));

    // A proposed name that is no identifier is refused until a good one is typed.
    scripted->calls.clear();
    dialogAnswers.push_back([](QDialog *dialog) {
        auto *csv = static_cast<CSVDialog *>(dialog);
        EXPECT_EQ(csv->nameEdit()->text(), "2nd");
        csv->okButton()->click();
    });
    answerText("second");
    EXPECT_TRUE(dock()->loadFromText(path("2nd.csv")));
    EXPECT_EQ(scripted->criticalTexts(), QStringList({"\"2nd\" is not valid identificator"}));
    EXPECT_EQ(valueText("second"), "7");

    // Cancel and Escape store nothing and say nothing more.
    scripted->calls.clear();
    dialogAnswers.push_back([](QDialog *dialog) { static_cast<CSVDialog *>(dialog)->cancelButton()->click(); });
    dialogAnswers.push_back([](QDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    // Each load uses up one of the two queued answers, Cancel first and then Escape.
    EXPECT_FALSE(dock()->loadFromText(path("2nd.csv")));
    EXPECT_FALSE(dock()->loadFromText(path("2nd.csv")));
    EXPECT_TRUE(scripted->calls.isEmpty());
    EXPECT_EQ(names(), QStringList({"second"}));
}

TEST_F(WorkspaceDockTest, ColumnWidthsComeBackAfterARestart)
{
    // Taken before any width is changed, as the reference for the later checks without usable
    // settings.
    const int defaultWidth = view()->columnWidth(0);
    view()->setColumnWidth(0, 120);
    view()->setColumnWidth(1, 300);
    closeWindow();
    EXPECT_EQ(qrl_test::user_settings().value("VariableView/c0").toInt(), 120);
    openWindow();
    EXPECT_EQ(view()->columnWidth(0), 120);
    EXPECT_EQ(view()->columnWidth(1), 300);
    // Without the keys the columns keep the view's own widths.
    closeWindow();
    qrl_test::clear_user_settings();
    openWindow();
    EXPECT_EQ(view()->columnWidth(0), defaultWidth);
    const int defaultValueWidth = view()->columnWidth(1);

    // Values that are no width leave the view's own widths, which are what is saved again.
    const struct
    {
        // The columns are QVariant because the bad values differ in type: negative numbers, zero,
        // words, numbers as text and numbers far too large for a width.
        QVariant c0;
        QVariant c1;
    } damaged[] = {{-1, "1e30"}, {"wide", 1e30}, {QStringLiteral("-5"), 16777216}, {0, 0}};
    for (const auto &c : damaged) {
        // Closing saves the current widths, so the bad values must be written after it or they
        // would be overwritten.
        closeWindow();
        {
            SettingsFile settings = qrl_test::user_settings();
            settings.setValue("VariableView/c0", c.c0);
            settings.setValue("VariableView/c1", c.c1);
        }
        openWindow();
        EXPECT_EQ(view()->columnWidth(0), defaultWidth) << c.c0.toString().toStdString();
        EXPECT_EQ(view()->columnWidth(1), defaultValueWidth) << c.c1.toString().toStdString();
        closeWindow();
        // The bad value does not linger in the settings: closing has replaced it with the width
        // that was really shown.
        EXPECT_EQ(qrl_test::user_settings().value("VariableView/c0").toInt(), defaultWidth);
        // The next round begins by closing a window, so one has to be open again here.
        openWindow();
    }
}

} // namespace
