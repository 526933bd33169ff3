#include "gui_test_support.h"

#include "history.h"
#include "clipboard_text.h"
#include "history_records.h"
#include "history_tree.h"

#include "program_dir.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <sys/resource.h>

using namespace qrl_test;

namespace {

class HistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gui_application();
        ASSERT_TRUE(create_program_dir());
        QFile::remove(History::fileName());
        QFile::remove(History::fileName() + ".bad");
    }
    void TearDown() override
    {
        EXPECT_TRUE(scripted.unexpected.isEmpty()) << scripted.unexpected.join('\n').toStdString();
    }

    static QStringList fileLines()
    {
        QStringList lines = QString::fromUtf8(read_file(History::fileName())).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    ScriptedDialogs scripted;
};

const HistoryEntry forStatement = {{0, "for (i = 1; i <= 3; i += 1) {"}, {2, "  x = \"a;b\";"}, {2, "}"}};

TEST_F(HistoryTest, TheFileKeepsStartsAndCommandsAcrossRuns)
{
    {
        History history;
        ASSERT_EQ(history.entryCount(), 1);
        EXPECT_TRUE(history.isStartLine(0));
        const QStringList lines = fileLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().startsWith("10;"));
        EXPECT_GT(lines.first().size(), 3);

        history.addCommand({{0, "a = 1"}});
        history.addCommand(forStatement);
        history.addCommand({{0, QString::fromUtf8("s = \"\xc3\xa5\"")}});
    }
    EXPECT_EQ(fileLines().mid(1), QStringList({"11;", "0;a = 1", "12;", "11;", "0;for (i = 1; i <= 3; i += 1) {",
                                               "2;  x = \"a;b\";", "2;}", "12;", "11;",
                                               QString::fromUtf8("0;s = \"\xc3\xa5\""), "12;"}));
    History again;
    const QList<HistoryEntry> entries = history_entries(again);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries.at(1), HistoryEntry({{0, "a = 1"}}));
    EXPECT_EQ(entries.at(2), forStatement);
    EXPECT_EQ(entries.at(3).first().text, QString::fromUtf8("s = \"\xc3\xa5\""));
    EXPECT_TRUE(History::isStartLine(entries.at(4)));
    // Two program starts, each a top-level row with its commands under it.
    const HistoryModel *model = again.model();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 3);
    EXPECT_EQ(model->index(1, 0, model->index(0, 0)).data().toString(),
              "for (i = 1; i <= 3; i += 1) {\n  x = \"a;b\";\n}");
    EXPECT_EQ(model->index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 127, 0));
    EXPECT_TRUE(scripted.calls.isEmpty());
}

// A record is never appended to a last line without its line break, which would take it for its
// own text (and the next start the file for a damaged one): the file read at the start ends so,
// or another program appended such a line since.
TEST_F(HistoryTest, ARecordNeverJoinsALastLineWithoutItsLineBreak)
{
    const QByteArray start = "10;Sat Dec 12 10:00:00 2026\n";
    for (const bool since : {false, true}) {
        SCOPED_TRACE(since ? "appended by another program since the start" : "read so at the start");
        QFile::remove(History::fileName());
        write_file(History::fileName(), start + (since ? "" : "11;\n0;a = 1\n12;"));
        {
            History history;
            if (since) {
                QFile file(History::fileName());
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write("11;\n0;a = 1\n12;");
            }
            history.addCommand({{0, "b = 2"}});
        }
        const QStringList lines = fileLines();
        ASSERT_GE(lines.size(), 8) << lines.join('|').toStdString();
        EXPECT_EQ(lines.mid(lines.size() - 3), QStringList({"11;", "0;b = 2", "12;"}));
        History again;
        EXPECT_TRUE(again.heldMessages().isEmpty()) << again.heldMessages().join('\n').toStdString();
        const QList<HistoryEntry> entries = history_entries(again);
        ASSERT_GE(entries.size(), 4);
        EXPECT_EQ(entries.at(entries.size() - 2), HistoryEntry({{0, "b = 2"}}));
        EXPECT_TRUE(std::count(entries.begin(), entries.end(), HistoryEntry({{0, "a = 1"}})) == 1);
    }
}

TEST_F(HistoryTest, TheSameCommandTwiceInARowIsKeptOnce)
{
    History history;
    history.addCommand({{0, "a"}});
    history.addCommand({{0, "a"}});
    EXPECT_EQ(history.entryCount(), 2);
    history.addCommand({{0, "b"}});
    history.addCommand({{0, "a"}});
    EXPECT_EQ(history.entryCount(), 4);
    // A different prompt makes a different line.
    history.addCommand({{4, "a"}});
    EXPECT_EQ(history.entryCount(), 5);
}

// Every corrupt file is reported, kept aside as "history.bad", and replaced by one that holds
// only the new start record; the good records before the fault are not taken either.
TEST_F(HistoryTest, ACorruptFileIsKeptAsideAndAFreshOneStarts)
{
    const QByteArray start = "10;Sat Dec 12 10:00:00 2026\n";
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"empty line", start + "\n"},
        {"no separator", start + "11\n"},
        {"kind not a number", start + "x;1\n"},
        {"empty kind", start + ";text\n"},
        {"line outside an entry", start + "0;a = 1\n"},
        {"entry left open", start + "11;\n0;a = 1\n"},
        {"start inside an entry", start + "11;\n10;again\n"},
        {"start without a time", "10;\n"},
        {"open twice", start + "11;\n11;\n"},
        {"text after open", start + "11;x\n0;a\n12;\n"},
        {"close without open", start + "12;\n"},
        {"empty entry", start + "11;\n12;\n"},
        {"text after close", start + "11;\n0;a\n12;x\n"},
        {"command before any start", "11;\n0;a\n12;\n"},
        {"kind 13 outside an entry", start + "13;a\n"},
        {"negative kind outside an entry", start + "-1;a\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scripted.calls.clear();
        QFile::remove(History::fileName() + ".bad");
        write_file(History::fileName(), c.text);
        History history;
        // Held until the window that makes the history stands.
        EXPECT_TRUE(scripted.calls.isEmpty());
        EXPECT_EQ(history.heldMessages(), QStringList({"History file corrupted"}));
        history.showHeldMessages();
        EXPECT_EQ(scripted.criticalTexts(), QStringList({"History file corrupted"}));
        EXPECT_TRUE(history.heldMessages().isEmpty());
        ASSERT_EQ(history.entryCount(), 1);
        EXPECT_TRUE(history.isStartLine(0));
        EXPECT_EQ(history.model()->rowCount(), 1);
        EXPECT_EQ(read_file(History::fileName() + ".bad"), c.text);
        EXPECT_EQ(fileLines().size(), 1);
    }
}

TEST_F(HistoryTest, OddKindsInsideAnEntryAreLinesOfIt)
{
    write_file(History::fileName(), "10;Sat Dec 12 10:00:00 2026\n11;\n13;thirteen\n-2;minus\n0;a;b;c\n12;\n");
    History history;
    EXPECT_TRUE(scripted.calls.isEmpty());
    ASSERT_EQ(history.entryCount(), 3);
    EXPECT_EQ(history.entry(1), HistoryEntry({{13, "thirteen"}, {-2, "minus"}, {0, "a;b;c"}}));
}

TEST_F(HistoryTest, AnUnreadableFileIsKeptAside)
{
    ASSERT_TRUE(QDir().mkpath(History::fileName()));  // a folder where the file should be
    History history;
    history.showHeldMessages();
    EXPECT_EQ(scripted.criticalTexts().value(0), "Can't open history file \"" + History::fileName() + "\"");
    EXPECT_TRUE(QFileInfo(History::fileName() + ".bad").isDir());
    EXPECT_EQ(fileLines().size(), 1);
    QDir(History::fileName() + ".bad").removeRecursively();
}

// An append that cannot be written whole is reported and the file keeps what it held, without
// the part of the record that did fit.
TEST_F(HistoryTest, AFailedAppendKeepsTheFile)
{
    History history;
    history.addCommand({{0, "kept = 1"}});
    const QByteArray before = read_file(History::fileName());

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = rlim_t(before.size() + 3);  // room for part of the next record
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    history.addCommand({{0, "lost = 2"}});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(scripted.criticalTexts(), QStringList({"Can't open file " + History::fileName() + " to write"}));
    EXPECT_EQ(read_file(History::fileName()), before);
    EXPECT_EQ(history.entryCount(), 3);  // the history in memory goes on
}

TEST_F(HistoryTest, TheWalkSkipsStartLinesAndStopsAtTheOldestCommand)
{
    {
        History first;
        first.addCommand({{0, "one"}});
        first.addCommand({{0, "two"}});
    }
    History history;
    history.addCommand({{0, "three"}});
    QStringList walked;
    while (history.hasPrevious())
        walked.append(history.previous().first().text);
    EXPECT_EQ(walked, QStringList({"three", "two", "one"}));
    EXPECT_EQ(history.current().first().text, "one");
    QStringList forward;
    while (history.hasNext())
        forward.append(history.next().first().text);
    EXPECT_EQ(forward, QStringList({"two", "three"}));
}

TEST_F(HistoryTest, TheModelPassesTheModelTester)
{
    History history;
    QAbstractItemModelTester tester(history.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    history.addCommand({{0, "a = 1"}});
    history.addCommand(forStatement);
    history.clearHistory();
    history.addCommand({{0, "b\tc"}});
    EXPECT_EQ(history.model()->rowCount(), 1);
    const QModelIndex command = history.model()->index(0, 0, history.model()->index(0, 0));
    EXPECT_EQ(command.data().toString(), "b    c");
    EXPECT_EQ(command.data(Qt::ToolTipRole).toString(), "b    c");
    EXPECT_FALSE(command.data(HistoryModel::StartRole).toBool());
    EXPECT_EQ(history.model()->mimeTypes(), QStringList({"text/plain"}));
    std::unique_ptr<QMimeData> data(history.model()->mimeData({history.model()->index(0, 0), command}));
    EXPECT_EQ(data->text(), history.entry(0).first().text + "\nb    c");
}

// A view lays out every row it paints or measures: one pasted command of a megabyte once made
// every start and every command after it slow. An item shows the beginning of a long entry (so
// many characters or lines, and an ellipsis); running, copying and dragging it give it whole.
TEST_F(HistoryTest, ALongEntryIsShownCutAndRunCopiedAndDraggedWhole)
{
    History history;
    QAbstractItemModelTester tester(history.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QString wide(HistoryModel::shownCharacters + 1, 'w');
    HistoryEntry tall;
    QStringList tallLines;
    for (int i = 0; i <= HistoryModel::shownLines; ++i) {
        tall.append({i == 0 ? 0 : 2, QString::number(i)});
        tallLines.append(QString::number(i));
    }
    const QString fits(HistoryModel::shownCharacters, 'f');
    history.addCommand({{0, wide}});
    history.addCommand(tall);
    history.addCommand({{0, fits}});
    const QModelIndex root = history.model()->index(0, 0);
    const QString ellipsis(QChar(0x2026));
    const struct
    {
        int row;
        QString shown;
        QString whole;
    } cases[] = {
        {0, wide.left(HistoryModel::shownCharacters) + ellipsis, wide},
        {1, tallLines.mid(0, HistoryModel::shownLines).join('\n') + ellipsis, tallLines.join('\n')},
        {2, fits, fits},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        const QModelIndex item = history.model()->index(c.row, 0, root);
        EXPECT_EQ(item.data().toString(), c.shown);
        EXPECT_EQ(item.data(Qt::ToolTipRole).toString(), c.shown);
        EXPECT_EQ(history.copyText({item}), c.whole);
        EXPECT_EQ(history.runText({item}), c.whole + '\n');
        std::unique_ptr<QMimeData> data(history.model()->mimeData({item}));
        EXPECT_EQ(data->text(), c.whole);
    }
}

// Selected entries run in model order, are copied and saved as their lines; the file keeps no
// kinds.
TEST_F(HistoryTest, SelectedEntriesRunCopyAndSaveInModelOrder)
{
    History history;
    history.addCommand({{0, "a = 1"}});
    history.addCommand(forStatement);
    history.addCommand({{0, "c = 3"}});
    const QModelIndex root = history.model()->index(0, 0);
    const QModelIndexList selected = {history.model()->index(2, 0, root), history.model()->index(0, 0, root),
                                      history.model()->index(1, 0, root)};
    QSignalSpy run(&history, &History::runSelected);
    history.runEntries(selected);
    ASSERT_EQ(run.count(), 1);
    EXPECT_EQ(run.at(0).at(0).toString(),
              "a = 1\nfor (i = 1; i <= 3; i += 1) {\n  x = \"a;b\";\n}\nc = 3\n");
    history.copyEntries(selected);
    EXPECT_EQ(QApplication::clipboard()->text(), "a = 1\nfor (i = 1; i <= 3; i += 1) {\n  x = \"a;b\";\n}\nc = 3");

    QTemporaryDir dir;
    const QString saved = dir.filePath("selected.l");
    scripted.fileAnswers = {saved};
    QSignalSpy written(&history, &History::fileWritten);
    history.saveSelectedHistory({history.model()->index(2, 0, root)});
    EXPECT_EQ(read_file(saved), "c = 3\n");
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(scripted.calls.last().title, "Save history");

    const QString all = dir.filePath("all.txt");
    scripted.fileAnswers = {all};
    EXPECT_TRUE(history.saveAllHistory());
    EXPECT_EQ(QString::fromUtf8(read_file(all)).split('\n').mid(1),
              QStringList({"a = 1", "for (i = 1; i <= 3; i += 1) {", "  x = \"a;b\";", "}", "c = 3", ""}));

    // A file that cannot be written: the message, and nothing is made.
    scripted.fileAnswers = {dir.filePath("missing/folder.txt")};
    EXPECT_FALSE(history.saveAllHistory());
    EXPECT_EQ(scripted.criticalTexts(),
              QStringList({"Can't open history file \"" + dir.filePath("missing/folder.txt")
                           + "\": " + QString::fromLocal8Bit(std::strerror(ENOENT))}));
    scripted.fileAnswers = {QString()};  // cancelled
    EXPECT_TRUE(history.saveAllHistory());
}

// Copy all offers the text of every entry there is at once, start lines among them, and makes
// it in steps while the window serves its events: a command added after the copy is not in it,
// a clear before it is whole leaves it whole, and lines that are no ASCII (or no UTF-8) read as
// the entries give them.
TEST_F(HistoryTest, CopyAllIsOfferedAtOnceAndMadeInSteps)
{
    History history;
    QStringList expected{history_entries(history).first().first().text};
    for (int i = 0; i < 60000; ++i) {
        const QString command = i % 1000 == 0 ? QString::fromUtf8("s = \"caf\xc3\xa9 %1\"").arg(i)
                                              : QStringLiteral("x%1 = %2").arg(i).arg(i % 7);
        history.addCommand({{0, command}});
        expected << command;
    }
    history.addCommand(forStatement);
    for (const HistoryLine &line : forStatement)
        expected << line.text;
    const auto offered = [] { return qobject_cast<const ClipboardText *>(QApplication::clipboard()->mimeData()); };

    history.copyAllToClipboard();
    ASSERT_NE(offered(), nullptr);
    EXPECT_FALSE(offered()->isComplete());
    EXPECT_TRUE(offered()->hasText());
    history.addCommand({{0, "after = 1"}});
    while (offered() && !offered()->isComplete())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(QApplication::clipboard()->text() == expected.join('\n'));

    // Cleared before the text was whole: it is made whole first.
    history.copyAllToClipboard();
    ASSERT_FALSE(offered()->isComplete());
    history.clearHistory();
    EXPECT_TRUE(offered()->isComplete());
    EXPECT_TRUE(QApplication::clipboard()->text() == (expected + QStringList{"after = 1"}).join('\n'));
}

TEST_F(HistoryTest, ClearingAsksFirstAndKeepsTheStartLine)
{
    History history;
    const QString start = history.entry(0).first().text;
    history.addCommand({{0, "a = 1"}});
    scripted.questionAnswers = {QMessageBox::No, QMessageBox::Yes};
    history.clearWithQuestion();
    EXPECT_EQ(history.entryCount(), 2);
    EXPECT_EQ(scripted.calls.last().text, "Are you sure want to clear history?");
    history.clearWithQuestion();
    ASSERT_EQ(history.entryCount(), 1);
    EXPECT_EQ(history.entry(0).first().text, start);
    EXPECT_EQ(fileLines(), QStringList({"10;" + start}));
}

TEST_F(HistoryTest, TheViewRunsOnlyPlainSelectionsWhileIdle)
{
    History history;
    history.addCommand({{0, "a = 1"}});
    history.addCommand({{0, "b = 2"}});
    HistoryTree view;
    view.setHistory(&history);
    view.setModel(history.model());
    view.expandAll();
    QSignalSpy run(&history, &History::runSelected);
    const QModelIndex root = history.model()->index(0, 0);

    view.selectionModel()->select(root, QItemSelectionModel::Select);
    view.updateActions();
    const QList<QAction *> actions = view.contextMenu()->actions();
    EXPECT_FALSE(actions.at(0)->isEnabled());  // Run: a start row is selected
    EXPECT_TRUE(actions.at(2)->isEnabled());   // Copy
    view.run();
    EXPECT_EQ(run.count(), 0);
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), history.entry(0).first().text);

    view.selectionModel()->clearSelection();
    view.selectionModel()->select(history.model()->index(1, 0, root), QItemSelectionModel::Select);
    view.setIdle(false);
    view.updateActions();
    EXPECT_FALSE(actions.at(0)->isEnabled());
    view.run();
    EXPECT_EQ(run.count(), 0);
    view.setIdle(true);
    view.updateActions();
    EXPECT_TRUE(actions.at(0)->isEnabled());
    view.run();
    ASSERT_EQ(run.count(), 1);
    EXPECT_EQ(run.at(0).at(0).toString(), "b = 2\n");
}

// A generated history: sessions of commands of one to three lines, of a few bytes to a few
// kilobytes, with tabs and characters of two to four bytes among them; some sessions without a
// command.
QList<HistoryEntry> generated_history(unsigned seed, int sessions)
{
    std::mt19937 random(seed);
    const QStringList pieces = {"x", "\t", QString::fromUtf8("\xc3\xa5"), QString::fromUtf8("\xe2\x82\xac"),
                                QString::fromUtf8("\xf0\x9f\x98\x80"), " = ", ";", "abcdefgh"};
    QList<HistoryEntry> entries;
    for (int session = 0; session < sessions; ++session) {
        entries.append(HistoryEntry{HistoryLine{START_LINE_KIND, QStringLiteral("Start %1").arg(session)}});
        const int commands = int(random() % 5 == 0 ? 0 : random() % 400);
        for (int command = 0; command < commands; ++command) {
            HistoryEntry entry;
            const int lines = 1 + int(random() % 3);
            for (int line = 0; line < lines; ++line) {
                QString text;
                const int length = int(random() % 5 == 0 ? random() % 6000 : random() % 40);
                while (text.size() < length)
                    text += pieces.at(int(random() % unsigned(pieces.size())));
                entry.append(HistoryLine{line == 0 ? 0 : 2, text});
            }
            entries.append(entry);
        }
    }
    return entries;
}

QByteArray records_of(const QList<HistoryEntry> &entries)
{
    QByteArray bytes;
    for (const HistoryEntry &entry : entries)
        bytes += HistoryRecords::recordsFor(entry);
    return bytes;
}

// What an item shows of `entry`: its text (History::entryText), cut after `characters`
// characters or `lines` lines with an ellipsis.
QString shown_text(const HistoryEntry &entry, int characters, int lines)
{
    QString text = History::isStartLine(entry) ? entry.first().text : History::entryText(entry);
    int cut = qMin(text.size(), characters);
    int lineEnd = -1;
    for (int line = 0; line < lines; ++line) {
        lineEnd = text.indexOf(QLatin1Char('\n'), lineEnd + 1);
        if (lineEnd < 0)
            break;
    }
    if (lineEnd >= 0)
        cut = qMin(cut, lineEnd);
    if (cut < text.size())
        text = text.left(cut) + QChar(0x2026);
    return text;
}

// The records of generated histories read back: every entry decodes to what was written, and
// what an item shows of it is the entry's text cut at every limit, as the whole text cut there
// would be, though only that much of the entry is read.
TEST_F(HistoryTest, RecordsGiveBackEveryEntryAndShowItsBeginning)
{
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const QList<HistoryEntry> entries = generated_history(seed, 6);
        QByteArray bytes = records_of(entries);
        HistoryRecords records;
        ASSERT_TRUE(records.read(bytes));
        ASSERT_EQ(records.entryCount(), entries.size());
        int sessions = 0;
        for (int i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(records.entry(i), entries.at(i)) << i;
            ASSERT_EQ(records.isStartLine(i), History::isStartLine(entries.at(i)));
            sessions += History::isStartLine(entries.at(i));
            EXPECT_EQ(records.sessionOf(i), sessions - 1);
            for (const auto &[characters, lines] : {std::pair<int, int>{40, 2}, {5, 1}, {4096, 64}, {1, 3}}) {
                bool cut = false;
                QString shown = records.shownText(i, characters, lines, &cut);
                if (cut)
                    shown += QChar(0x2026);
                ASSERT_EQ(shown, shown_text(entries.at(i), characters, lines)) << i << " " << characters;
            }
        }
        EXPECT_EQ(records.sessionCount(), sessions);
    }
}

// A model over a history of several megabytes shows the entries in its newest megabyte, and older
// ones in steps until the first: after every step each shown row stands for the entry it should,
// with that entry's text; a row the view held on to still stands for its entry; the model passes
// the model tester throughout.
TEST_F(HistoryTest, TheModelShowsOlderEntriesInStepsDownToTheFirst)
{
    const QList<HistoryEntry> entries = generated_history(7, 12);
    QByteArray bytes = records_of(entries);
    ASSERT_GT(bytes.size(), 3 * HistoryModel::shownBytes);
    HistoryRecords records;
    ASSERT_TRUE(records.read(bytes));
    HistoryModel model(records);
    model.reset();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    const auto expectRows = [&entries, &model] {
        const int first = model.firstShownEntry();
        // The session of the first entry shown, and every later one; their commands shown.
        int session = first;
        while (!History::isStartLine(entries.at(session)))
            --session;
        int row = -1;
        int child = 0;
        QVector<int> children;
        for (int i = session; i < entries.size(); ++i) {
            if (History::isStartLine(entries.at(i))) {
                ++row;
                child = 0;
                children.append(0);
                const QModelIndex start = model.index(row, 0);
                ASSERT_EQ(model.entryOf(start), i);
                ASSERT_TRUE(start.data(HistoryModel::StartRole).toBool());
                ASSERT_EQ(start.data().toString(), entries.at(i).first().text);
                continue;
            }
            if (i < first)
                continue;
            const QModelIndex command = model.index(child++, 0, model.index(row, 0));
            ASSERT_EQ(model.entryOf(command), i);
            ASSERT_EQ(model.indexOfEntry(i), command);
            ASSERT_EQ(command.data(HistoryModel::EntryRole).toInt(), i);
            ASSERT_EQ(command.data().toString(),
                      shown_text(entries.at(i), HistoryModel::shownCharacters, HistoryModel::shownLines));
            children.last() = child;
        }
        ASSERT_EQ(model.rowCount(), row + 1);
        for (int r = 0; r <= row; ++r)
            ASSERT_EQ(model.rowCount(model.index(r, 0)), children.at(r)) << r;
    };

    EXPECT_LT(records.byteCount() - records.entryOffset(model.firstShownEntry()), HistoryModel::shownBytes + 7000);
    EXPECT_GE(records.byteCount() - records.entryOffset(model.firstShownEntry()), HistoryModel::shownBytes - 7000);
    expectRows();
    const QPersistentModelIndex newest = model.indexOfEntry(entries.size() - 1);
    int steps = 0;
    while (model.canShowOlder()) {
        const int before = model.firstShownEntry();
        model.showOlder();
        ASSERT_LT(model.firstShownEntry(), before);
        ++steps;
        expectRows();
        EXPECT_EQ(model.entryOf(newest), entries.size() - 1);
    }
    EXPECT_GE(steps, 2);
    EXPECT_EQ(model.firstShownEntry(), 0);

    // Entries appended come at the end, a start as a row of its own.
    model.beginAppend(true);
    records.commit(records.prepare({{START_LINE_KIND, "Start new"}}), true);
    model.endAppend();
    model.beginAppend(false);
    records.commit(records.prepare({{0, "last"}}), false);
    model.endAppend();
    const QModelIndex last = model.index(model.rowCount() - 1, 0);
    EXPECT_EQ(last.data().toString(), "Start new");
    EXPECT_EQ(model.index(0, 0, last).data().toString(), "last");
}

// The history file's rules read plainly, line by line: the entries of sound records, or false.
bool plain_read(const QByteArray &bytes, QList<HistoryEntry> *entries)
{
    entries->clear();
    QList<QByteArray> lines = bytes.split('\n');
    if (bytes.endsWith('\n'))
        lines.removeLast();
    bool open = false;
    bool started = false;
    HistoryEntry entry;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int separator = line.indexOf(';');
        if (line.isEmpty() || separator < 0)
            return false;
        const QByteArray digits = line.left(separator);
        const QByteArray unsignedDigits = digits.startsWith('-') ? digits.mid(1) : digits;
        if (unsignedDigits.isEmpty() || !std::all_of(unsignedDigits.begin(), unsignedDigits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        bool ok = false;
        const int kind = digits.toInt(&ok);
        if (!ok)
            return false;
        const QString text = QString::fromUtf8(line.mid(separator + 1));
        if (kind == START_LINE_KIND) {
            if (open || text.isEmpty())
                return false;
            entries->append(HistoryEntry{{START_LINE_KIND, text}});
            started = true;
        } else if (kind == ENTRY_OPEN_KIND) {
            if (open || !text.isEmpty())
                return false;
            open = true;
            entry.clear();
        } else if (kind == ENTRY_CLOSE_KIND) {
            if (!open || entry.isEmpty() || !text.isEmpty() || !started)
                return false;
            entries->append(entry);
            open = false;
        } else {
            if (!open)
                return false;
            entry.append({kind, text});
        }
    }
    return !open;
}

// Files of records made at random and then damaged at random (a byte put in, taken out or
// changed to one of those the records are made of): the one-pass reader takes exactly what the
// rules read plainly take, and refuses exactly what they refuse.
TEST_F(HistoryTest, TheRecordsReaderAgreesWithThePlainRules)
{
    std::mt19937 random(104);
    const char damage[] = {';', '\n', '\r', '-', '0', '1', '2', '9', 'x', ' '};
    const int kinds[] = {-1, 0, 2, 4, 9, 13};
    int sound = 0;
    int damaged = 0;
    for (int round = 0; round < 3000; ++round) {
        QList<HistoryEntry> made;
        for (int session = 0; session < 1 + round % 3; ++session) {
            made.append(HistoryEntry{{START_LINE_KIND, QStringLiteral("Start %1").arg(session)}});
            for (int command = int(random() % 4); command > 0; --command) {
                HistoryEntry entry;
                for (int line = 1 + int(random() % 2); line > 0; --line)
                    entry.append({kinds[random() % 6], QString("a;1-").left(int(random() % 5))});
                made.append(entry);
            }
        }
        QByteArray bytes = records_of(made);
        if (round % 7 == 0)
            bytes.replace("\n", "\r\n");
        const int changes = round % 4 == 0 ? 0 : 1 + int(random() % 3);
        for (int i = 0; i < changes && !bytes.isEmpty(); ++i) {
            const int at = int(random() % unsigned(bytes.size()));
            const char byte = damage[random() % sizeof damage];
            switch (random() % 3) {
            case 0: bytes.insert(at, byte); break;
            case 1: bytes.remove(at, 1); break;
            default: bytes[at] = byte; break;
            }
        }
        QList<HistoryEntry> expected;
        const bool plain = plain_read(bytes, &expected);
        QByteArray read = bytes;
        HistoryRecords records;
        ASSERT_EQ(records.read(read), plain) << round << ": " << bytes.left(200).toStdString();
        if (!plain) {
            ++damaged;
            continue;
        }
        ++sound;
        ASSERT_EQ(records.entryCount(), expected.size()) << round;
        for (int i = 0; i < expected.size(); ++i)
            ASSERT_EQ(records.entry(i), expected.at(i)) << round << " entry " << i;
    }
    EXPECT_GT(sound, 1000);
    EXPECT_GT(damaged, 1000);
}

} // namespace
