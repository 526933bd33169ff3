/*
 * Checks the workspace dock's table model against the engine behind it. Console commands create
 * variables in a real window, and the tests then compare rows, cell texts and the engine's symbol
 * table. Saving, loading and merging go through files, most of them in the fixture's temporary
 * folder. Merge dialogs are answered by queued steps, so the answers must be queued before the
 * call that opens the dialogs, in the order the conflicts come up. One test without a window
 * covers the conversion between engine bytes and displayed text.
 */
#include "workspace_test_support.h"

#include "conflict_dialog.h"
#include "engine_text.h"
#include "main_window.h"

#include "mystring.h"
#include "script.h"
#include "virtual_machine.h"
#include "workspace_file.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using namespace qrl_test;

namespace {

class WorkspaceModelTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        // The base opens the window, and model() reads the model from it, so the tester can be
        // created only afterwards.
        WorkspaceTest::SetUp();
        // In Fatal mode a model that breaks Qt's rules, for example with wrong row signals, aborts
        // the test program instead of failing one expectation.
        tester = std::make_unique<QAbstractItemModelTester>(model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester is dropped before the base teardown, so it no longer watches the model while
        // the window is taken down.
        tester.reset();
        WorkspaceTest::TearDown();
    }

    IndexHash<Variable> &table() const { return model()->symbolTable(); }
    // Asks the engine's table rather than the rows. A name that has an index there still counts as
    // absent if its value is not a workspace variable, so both conditions are needed.
    bool present(const char *name) const
    {
        const int index = table().indexOf(String(name));
        return index >= 0 && is_workspace_variable(table().valueAt(index));
    }
    // A merge conflict answered with `state` (and `newName` for a rename).
    void answerConflict(int state, const QString &newName = QString())
    {
        // The step runs later, when a merge opens the dialog and this function has already
        // returned, so it captures its arguments by copy.
        dialogAnswers.push_back([state, newName](QDialog *dialog) {
            auto *conflict = qobject_cast<ConflictDialog *>(dialog);
            ASSERT_NE(conflict, nullptr);
            if (state == CONFLICT_STATE_CANCEL) {
                conflict->cancelButton()->click();
                return;
            }
            // Cancel has returned above, so a state other than replace and ignore ends up at the
            // rename button.
            QRadioButton *button = state == CONFLICT_STATE_REPLACE ? conflict->replaceButton()
                                   : state == CONFLICT_STATE_IGNORE ? conflict->ignoreButton()
                                                                    : conflict->renameButton();
            button->click();
            conflict->nameEdit()->setText(newName);
            conflict->okButton()->click();
        });
    }

    // Saves the variables that `fileCommand` makes to `name`, then makes the workspace of
    // `workspaceCommand` from nothing; returns the file's path.
    QString mergeCase(const QString &name, const QString &fileCommand, const QString &workspaceCommand)
    {
        // The file is written before "clear", and the workspace is built after it, so a variable
        // made by the file command alone exists in the file and not in the workspace.
        run(fileCommand);
        saveAs(path(name));
        run("clear");
        run(workspaceCommand);
        return path(name);
    }

    // Held by pointer because it needs a model, which does not exist yet when the fixture is
    // constructed.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(WorkspaceModelTest, RowsShowNamesAndValueTextsInTheOrderFirstShown)
{
    // Numbers are shown with six significant digits: 0.1 + 0.2 loses its rounding error and reads
    // 0.3, 2 / 3 reads 0.666667, and 1000000 needs seven digits and so turns into 1e+06.
    run("m = ones(3, 4); e = []; s = \"\"; x = 0.1 + 0.2; big = 1000000; t = 2 / 3; b = 1 > 0; w = \"ab\"");
    run("q = [1 > 0, 1 < 0]; c = [\"a\", \"b\"]");
    EXPECT_EQ(names(), QStringList({"m", "e", "s", "x", "big", "t", "b", "w", "q", "c"}));
    const QStringList expected = {"<3x4 double>", "<0x0 undefined>", "\"\"", "0.3", "1e+06", "0.666667",
                                  "true", "\"ab\"", "<1x2 bool>", "<1x2 string>"};
    for (int row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(row);
        const QModelIndex value = model()->index(row, 1);
        EXPECT_EQ(value.data().toString(), expected[row]);
        EXPECT_EQ(value.data(Qt::ToolTipRole).toString(), expected[row]);
        // The role leads from a row back to the variable's index in the symbol table. Both columns
        // must give the same index, and the name stored there must be the one the row shows.
        const int tableIndex = value.data(VariableModel::tableIndexRole).toInt();
        EXPECT_EQ(model()->index(row, 0).data(VariableModel::tableIndexRole).toInt(), tableIndex);
        EXPECT_EQ(QString::fromLatin1(table().nameAt(tableIndex).str()), names()[row]);
        EXPECT_FALSE(model()->flags(value) & Qt::ItemIsEditable);
        EXPECT_FALSE(model()->flags(model()->index(row, 0)) & Qt::ItemIsEditable);
    }
    EXPECT_EQ(model()->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model()->headerData(1, Qt::Horizontal).toString(), "Value");
}

// A string of up to 4096 bytes shows whole; a longer one by its first 4096 bytes and "...",
// cut before a character rather than inside it (a text of millions of bytes would take as much
// memory again in the cell).
TEST_F(WorkspaceModelTest, ALongStringShowsItsBeginning)
{
    // Twelve doublings of one byte give 4096 bytes, so "a" just fits and "b", with 4097, is the
    // shortest string that gets cut.
    run("a = \"x\"; for (i in 1:12) a = a + a; b = a + \"y\";");
    // Here the character takes two bytes, so "u" has 8192 and is cut after 2048 characters. In "v"
    // the leading "x" shifts the pairs: 1 + 2 * 2047 = 4095, and byte 4096 would be half a
    // character, so the cut falls one byte earlier.
    run(QString::fromUtf8("u = \"\xc3\xa9\"; for (i in 1:12) u = u + u; v = \"x\" + u; w = u + \"x\";"));
    const QString e = QString::fromUtf8("\xc3\xa9");
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"a", "\"" + QString(4096, 'x') + "\""},
        {"b", "\"" + QString(4096, 'x') + "...\""},
        {"u", "\"" + e.repeated(2048) + "...\""},
        {"v", "\"x" + e.repeated(2047) + "...\""},
        {"w", "\"" + e.repeated(2048) + "...\""},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(valueText(entry.name), entry.text);
        EXPECT_EQ(model()->index(rowOf(entry.name), 1).data(Qt::ToolTipRole).toString(), entry.text);
    }
}

TEST_F(WorkspaceModelTest, AnAssignmentAgainKeepsItsRowAndClearRemovesIt)
{
    run("a = 1; b = 2");
    // The spy starts after the first run, so it counts just the update made by "b = 5".
    QSignalSpy updated(model(), &VariableModel::itemUpdated);
    run("b = 5");
    EXPECT_EQ(names(), QStringList({"a", "b"}));
    EXPECT_EQ(valueText("b"), "5");
    ASSERT_EQ(updated.count(), 1);
    // The signal carries 1, the row that "b" keeps.
    EXPECT_EQ(updated.first().first().toInt(), 1);

    run("clear a");
    EXPECT_EQ(names(), QStringList({"b"}));
    EXPECT_FALSE(present("a"));
    run("clear");
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_FALSE(present("b"));
    // Rows start again from the top.
    run("c = 1");
    // "a" was shown earlier in this test, yet it now comes after "c": a removed variable does not
    // get its old place back.
    run("a = 2");
    EXPECT_EQ(names(), QStringList({"c", "a"}));
}

TEST_F(WorkspaceModelTest, SaveOnTheWorkerThenLoadReplacesTheWorkspace)
{
    const QString file = path("w.qwk");
    run(QString("a = 1; s = \"text\"; m = [1, 2; 3, 4]; save(\"%1\");").arg(file));
    ASSERT_TRUE(QFile::exists(file));
    run("clear");
    // "z" is not in the file, so it shows whether loading replaces the workspace or adds to it.
    run("z = 9");
    EXPECT_TRUE(dock()->loadWorkspace(file));
    EXPECT_EQ(names(), QStringList({"a", "s", "m"}));
    EXPECT_EQ(valueText("m"), "<2x2 double>");
    EXPECT_FALSE(present("z"));
    // Indexes count from zero: m[1, 1] is the 4 in the second row, and 1 + 4 = 5. This also shows
    // that the engine can compute with loaded values.
    run("r = a + m[1, 1]");
    EXPECT_EQ(valueText("r"), "5") << text().right(300).toStdString();

    // The engine's `load` after a run goes the same way.
    run("clear");
    run(QString("y = 1; load(\"%1\")").arg(file));
    EXPECT_EQ(names(), QStringList({"a", "s", "m"}));

    // Chosen variables from the worker, and a failure recorded on the run instead of a box.
    const QString some = path("some.qwk");
    // The names are given as "s", "a", and the file keeps that order instead of the row order "a",
    // "s", "m".
    run(QString("save(\"%1\", \"s\", \"a\");").arg(some));
    WorkspaceEntries entries;
    ASSERT_EQ(read_workspace_file(some, entries), WorkspaceStatus::Ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].name.str(), "s");
    EXPECT_STREQ(entries[1].name.str(), "a");
    run(QString("save(\"%1\");").arg(path("no/such/folder/w.qwk")));
    EXPECT_TRUE(text().contains("Can't open file to write")) << text().right(300).toStdString();
    EXPECT_TRUE(scripted->criticalTexts().isEmpty()) << scripted->criticalTexts().join('|').toStdString();
}

TEST_F(WorkspaceModelTest, ABadFileChangesNothingAndIsReported)
{
    run("a = 1; b = 2");
    const QString source = QStringLiteral(QRL_SOURCE_DIR "/tests/scripts/workspace_files/data/");
    struct Case
    {
        QString file;
        QString message;
    };
    const QList<Case> cases = {
        {source + "corrupt.qwk", "Workspace file corrupted"},
        {path("missing.qwk"), QString("File \"%1\" doesn't exists").arg(path("missing.qwk"))},
        // As many new names as a table holds: with "a" and "b" they do not fit.
        {path("names.qwk"), "identificator count limit exceeded, max 65535"},
    };
    {
        // Fills a table directly, without the console, with n0 to n65534. These 65535 names and
        // the existing "a" and "b" make 65537, two above the limit.
        IndexHash<Variable> names;
        for (int i = 0; i < 65535; ++i)
            names.insert(String(("n" + QByteArray::number(i)).constData()), Variable(1.0));
        ASSERT_EQ(write_workspace_file(path("names.qwk"), names, workspace_variables(names)), WorkspaceStatus::Ok);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Forgets the boxes of the previous case, so the two messages expected below come from
        // this load and this merge.
        scripted->calls.clear();
        EXPECT_FALSE(dock()->loadWorkspace(c.file));
        EXPECT_FALSE(dock()->mergeWorkspace(c.file));
        EXPECT_EQ(scripted->criticalTexts(), QStringList({c.message, c.message}));
        // A load replaces the workspace, so this holds only if a bad file is noticed before the
        // old variables are removed.
        EXPECT_EQ(names(), QStringList({"a", "b"}));
        EXPECT_TRUE(present("a") && present("b"));
    }
    // A file without records keeps every variable, also on load.
    scripted->calls.clear();
    EXPECT_TRUE(dock()->loadWorkspace(source + "no_records.qwk"));
    EXPECT_EQ(names(), QStringList({"a", "b"}));
    EXPECT_TRUE(scripted->calls.isEmpty());
}

TEST_F(WorkspaceModelTest, MergeAsksOnlyAboutDifferentValues)
{
    // "a" is equal on both sides and raises no question. A NaN is not equal even to itself, so "n"
    // counts as different although both sides computed 0 / 0.
    const QString file = mergeCase("m.qwk", "a = 1; b = 2; n = 0 / 0; u = \"x\"", "a = 1; b = 3; n = 0 / 0; u = 1; k = 7");
    run("clear k");
    // b differs, the NaNs differ, and u changes its type: three questions.
    answerConflict(CONFLICT_STATE_REPLACE);
    answerConflict(CONFLICT_STATE_IGNORE);
    // The spaces around the name are dropped. After a rename the workspace keeps its u = 1, and
    // the file's "x" is stored as "u2".
    answerConflict(CONFLICT_STATE_RENAME, "  u2 ");
    EXPECT_TRUE(dock()->mergeWorkspace(file));
    EXPECT_EQ(dialogsShown, QStringList({"ConflictDialog", "ConflictDialog", "ConflictDialog"}));
    EXPECT_EQ(valueText("a"), "1");
    EXPECT_EQ(valueText("b"), "2");
    EXPECT_EQ(valueText("u"), "1");
    EXPECT_EQ(valueText("u2"), "\"x\"");
    EXPECT_EQ(names(), QStringList({"a", "b", "n", "u", "u2"}));
}

TEST_F(WorkspaceModelTest, TheConflictDialogShowsBothValues)
{
    const QString file = path("one.qwk");
    run("a = 1");
    saveAs(file);
    run("a = 2");
    dialogAnswers.push_back([](QDialog *dialog) {
        auto *conflict = static_cast<ConflictDialog *>(dialog);
        EXPECT_EQ(conflict->conflictLabel()->text(), "Your current workspace already contains\nvariable \"a\".");
        EXPECT_EQ(conflict->valuesLabel()->text(), "Current value: 2\nNew value:     1");
        EXPECT_TRUE(conflict->replaceButton()->isChecked());
        EXPECT_FALSE(conflict->nameEdit()->isEnabled());
        conflict->reject();
    });
    // A rejected dialog is not an error: the merge still returns true, and "a" keeps its current
    // value 2.
    EXPECT_TRUE(dock()->mergeWorkspace(file));
    EXPECT_EQ(valueText("a"), "2");
}

// The window shows the engine's bytes as UTF-8: a name (from a workspace file) and a string
// value in the dock and in the merge conflict dialog, and a renamed entry goes back as bytes.
TEST_F(WorkspaceModelTest, NamesAndStringsAreShownAsUtf8)
{
    const QString word = QString::fromUtf8("\xc3\xa9 \xe6\xbc\xa2\xe5\xad\x97");
    const QString e = QString::fromUtf8("\xc3\xa9");
    // A file whose variable "zz" is renamed to the two bytes of "é" in place.
    auto fileWithName = [this](const QString &file, const QString &command) {
        run(command);
        saveAs(file);
        QByteArray bytes = read_file(file);
        // The two letters and their replacement both take two bytes, so the rest of the file stays
        // at its offsets.
        const int at = bytes.indexOf("zz");
        ASSERT_GE(at, 0);
        bytes.replace(at, 2, "\xc3\xa9");
        write_file(file, bytes);
    };
    fileWithName(path("first.qwk"), QString::fromUtf8("zz = \"\xc3\xa9 \xe6\xbc\xa2\xe5\xad\x97\""));
    fileWithName(path("second.qwk"), "zz = 1");
    run("clear");
    EXPECT_TRUE(dock()->mergeWorkspace(path("first.qwk")));
    ASSERT_EQ(names(), QStringList({e}));
    EXPECT_EQ(valueText(e), "\"" + word + "\"");
    EXPECT_EQ(model()->index(rowOf(e), 1).data(Qt::ToolTipRole).toString(), "\"" + word + "\"");

    // Capturing by reference works here because the merge below runs the step while the local
    // strings still exist.
    dialogAnswers.push_back([&](QDialog *dialog) {
        auto *conflict = static_cast<ConflictDialog *>(dialog);
        EXPECT_EQ(conflict->conflictLabel()->text(),
                  "Your current workspace already contains\nvariable \"" + e + "\".");
        EXPECT_EQ(conflict->valuesLabel()->text(), "Current value: \"" + word + "\"\nNew value:     1");
        conflict->renameButton()->click();
        conflict->nameEdit()->setText("renamed");
        conflict->okButton()->click();
    });
    EXPECT_TRUE(dock()->mergeWorkspace(path("second.qwk")));
    EXPECT_EQ(names(), QStringList({e, "renamed"}));
    // The lookup uses the raw UTF-8 bytes, so it checks the name stored in the table and not its
    // decoded form in the dock.
    EXPECT_TRUE(present("\xc3\xa9"));
    EXPECT_TRUE(present("renamed"));
}

// Valid UTF-8 sequences are decoded; every byte of a sequence that isn't valid shows as the
// character of its own value, and typed text goes back as UTF-8.
TEST(EngineText, DecodesUtf8AndKeepsStrayBytes)
{
    // Literals such as "a\xff" "b" are split because a hex escape takes in all hex digits that
    // follow it, and "b" is one. The entry with a zero byte gives its length, since the text would
    // otherwise end at that byte.
    const struct
    {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"plain", "plain"},
        {"\xc3\xa9", QString(QChar(0xe9))},
        {"\xe6\xbc\xa2", QString(QChar(0x6f22))},
        {"\xf0\x9f\x98\x80", QString::fromUcs4(U"\U0001F600")},
        {"a\xff" "b", QString("a") + QChar(0xff) + "b"},                        // never a lead byte
        {"\xa9x", QString(QChar(0xa9)) + "x"},                                 // stray continuation
        {"\xc3", QString(QChar(0xc3))},                                        // cut at the end
        {"\xe6\xbc" "a", QString(QChar(0xe6)) + QChar(0xbc) + "a"},             // cut in the middle
        {"\xc0\xaf", QString(QChar(0xc0)) + QChar(0xaf)},                      // overlong
        {"\xed\xa0\x80", QString(QChar(0xed)) + QChar(0xa0) + QChar(0x80)},    // a surrogate
        {"\xf4\x90\x80\x80", QString(QChar(0xf4)) + QChar(0x90) + QChar(0x80) + QChar(0x80)},  // past U+10FFFF
        {QByteArray("a\0b", 3), QString("a") + QChar(0) + "b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(display_text(c.bytes.constData(), c.bytes.size()), c.shown);
    }
    // The way back: the three characters become 2 + 1 + 2 = 5 bytes.
    const String bytes = engine_text(QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(QByteArray(bytes.str(), int(bytes.length())), QByteArray("\xc3\xa9t\xc3\xa9"));
}

TEST_F(WorkspaceModelTest, CancelAtALaterConflictAppliesNothingAndFreesTheReservedNames)
{
    const QString file = mergeCase("three.qwk", "a = 1; b = 1; c = 1; d = 1", "a = 2; b = 2; c = 2");
    // The conflicts are "a", "b" and "c". Two renames are accepted and reserve their names before
    // the third dialog cancels the whole merge.
    answerConflict(CONFLICT_STATE_RENAME, "r1");
    answerConflict(CONFLICT_STATE_RENAME, "r2");
    answerConflict(CONFLICT_STATE_CANCEL);
    EXPECT_TRUE(dock()->mergeWorkspace(file));
    EXPECT_EQ(names(), QStringList({"a", "b", "c"}));
    for (const char *name : {"a", "b", "c"})
        EXPECT_EQ(valueText(name), "2") << name;
    EXPECT_FALSE(present("r1"));
    EXPECT_FALSE(present("r2"));
    // "d" has no conflict, yet it is not added either: nothing is applied until the last question
    // is answered.
    EXPECT_FALSE(present("d"));

    // The freed names are taken by the next merge and not saved meanwhile.
    const QString saved = path("after.qwk");
    saveAs(saved);
    WorkspaceEntries entries;
    ASSERT_EQ(read_workspace_file(saved, entries), WorkspaceStatus::Ok);
    // Three entries are "a", "b" and "c". A reservation left behind by the cancelled merge would
    // show up here as an extra one.
    EXPECT_EQ(entries.size(), 3u);
    // Accepted again, which proves that the cancelled merge gave "r1" back.
    answerConflict(CONFLICT_STATE_RENAME, "r1");
    answerConflict(CONFLICT_STATE_IGNORE);
    answerConflict(CONFLICT_STATE_IGNORE);
    EXPECT_TRUE(dock()->mergeWorkspace(file));
    EXPECT_EQ(valueText("r1"), "1");
    EXPECT_EQ(valueText("d"), "1");
}

TEST_F(WorkspaceModelTest, RenameRefusesTakenAndInvalidNames)
{
    const QString file = mergeCase("two.qwk", "a = 1; b = 1; other = 1", "a = 2; b = 2; taken = 5");
    struct Step
    {
        QString name;
        QString message;
    };
    // "other" is not in the workspace. It is refused because the file being merged brings a
    // variable of that name.
    const QList<Step> refused = {
        {"1x", "\"1x\" is not valid identificator"},
        {"a-b", "\"a-b\" is not valid identificator"},
        {"", "\"\" is not valid identificator"},
        {"taken", "Workspace already contains variable \"taken\""},
        {"other", "Workspace already contains variable \"other\""},
    };
    for (const Step &step : refused) {
        dialogAnswers.push_back([step](QDialog *dialog) {
            auto *conflict = static_cast<ConflictDialog *>(dialog);
            conflict->renameButton()->click();
            conflict->nameEdit()->setText(step.name);
            conflict->okButton()->click();
            // The result is still the -1 set before the first step, so the dialog counts as open
            // and gets the next step. All five refusals and the accepted "fresh" thus happen in
            // the dialog for "a".
            EXPECT_EQ(dialog->result(), -1) << step.name.toStdString();
            EXPECT_EQ(conflict->nameEdit()->text(), step.name);
        });
    }
    answerConflict(CONFLICT_STATE_RENAME, "fresh");
    // The second conflict may not take the name the first one reserved; rename then replace
    // leaves the line edit disabled and the table alone.
    dialogAnswers.push_back([](QDialog *dialog) {
        auto *conflict = static_cast<ConflictDialog *>(dialog);
        conflict->renameButton()->click();
        conflict->nameEdit()->setText("fresh");
        conflict->okButton()->click();
        EXPECT_EQ(dialog->result(), -1);
        conflict->replaceButton()->click();
        EXPECT_FALSE(conflict->nameEdit()->isEnabled());
        conflict->okButton()->click();
    });
    EXPECT_TRUE(dock()->mergeWorkspace(file));
    QStringList expected;
    for (const Step &step : refused)
        expected.append(step.message);
    expected.append("Workspace already contains variable \"fresh\"");
    EXPECT_EQ(scripted->criticalTexts(), expected);
    EXPECT_EQ(valueText("a"), "2");
    EXPECT_EQ(valueText("fresh"), "1");
    EXPECT_EQ(valueText("b"), "1");
    EXPECT_EQ(valueText("other"), "1");
}

TEST_F(WorkspaceModelTest, AClearedNameIsOverwrittenWithoutAQuestion)
{
    const QString file = path("a.qwk");
    run("a = 1");
    saveAs(file);
    run("a = 2");
    // The workspace had a = 2 against the file's 1, which would raise a question if the variable
    // were still there.
    run("clear a");
    EXPECT_TRUE(dock()->mergeWorkspace(file));
    EXPECT_TRUE(dialogsShown.isEmpty());
    EXPECT_EQ(valueText("a"), "1");
}

TEST_F(WorkspaceModelTest, CopyGivesTheCellTextsInRowOrder)
{
    run("a = 1; b = \"x\"");
    // The cells are passed in reverse, so the expected text shows that copying sorts them by row
    // and then by column.
    QModelIndexList cells = {model()->index(1, 1), model()->index(0, 1), model()->index(1, 0), model()->index(0, 0)};
    model()->copyToClipboard(cells);
    EXPECT_EQ(QApplication::clipboard()->text(), "a 1 b \"x\"");
}

TEST_F(WorkspaceModelTest, RemoveSelectedDropsEveryRowOnceAndUndefinesItsVariable)
{
    run("a = 1; b = 2; c = 3; d = 4; e = 5");
    QSignalSpy updated(model(), &VariableModel::modelUpdated);
    // Row 1 is selected in both columns. It must be removed once: after the first removal "c"
    // moves up to row 1, and a second one would take it.
    model()->removeSelected({model()->index(4, 1), model()->index(1, 0), model()->index(1, 1)});
    EXPECT_EQ(names(), QStringList({"a", "c", "d"}));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_FALSE(present("b"));
    EXPECT_FALSE(present("e"));
}

} // namespace

namespace {

// The engine's `merge` and `load` commands are served after the run, through the same dialogs.
TEST_F(WorkspaceModelTest, TheMergeAndLoadCommandsWorkAfterTheRun)
{
    const QString file = mergeCase("cmd.qwk", "a = 1; f = 3", "a = 2");
    answerConflict(CONFLICT_STATE_REPLACE);
    run(QString("merge %1").arg(file));
    EXPECT_EQ(dialogsShown, QStringList({"ConflictDialog"}));
    EXPECT_EQ(valueText("a"), "1");
    EXPECT_EQ(valueText("f"), "3");

    // Both in one run: only the load, so no question.
    run("a = 5; g = 1");
    // With a = 5 against the file's 1, a merge would open a dialog, and no answer is queued for
    // it. "g" disappears because the load replaces the workspace.
    run(QString("merge %1; load %1").arg(file));
    EXPECT_EQ(dialogsShown.size(), 1);
    EXPECT_EQ(names(), QStringList({"a", "f"}));
    EXPECT_EQ(valueText("a"), "1");
}

} // namespace
