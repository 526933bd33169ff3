// The window starts with a history file (or program folder) in every state a disk can leave it
// in: the messages come once the window stands, the damaged file is kept aside and the history
// goes on in memory. The dialog stand-in shows a real box for every message, so a message shown
// while the window is still being built delivers its activation to the window's event filter.
#include "gui_test_support.h"
#include "support/unprivileged.h"

#include "console.h"
#include "history.h"
#include "history_tree.h"
#include "main_window.h"

#include "program_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace qrl_test;

namespace {

class HistoryStartTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(program_dir_path()));
    }
    void TearDown() override
    {
        // Whatever a case did to the program folder, the next test finds a plain, writable one.
        const QString dir = program_dir_path();
        chmod(QFile::encodeName(dir).constData(), 0755);
        const QFileInfo info(QDir::cleanPath(dir));
        if (info.isFile() || info.isSymLink())
            QFile::remove(QDir::cleanPath(dir));
        QDir().mkpath(dir);
        QFile::remove(History::fileName());
        QDir(History::fileName()).removeRecursively();
        QFile::remove(History::fileName() + ".bad");
        QDir(History::fileName() + ".bad").removeRecursively();
        WindowTest::TearDown();
    }

    // The commands of the history in memory, without the start lines.
    QStringList commands() const
    {
        QStringList texts;
        for (const HistoryEntry &entry : history_entries(*console()->historyObject())) {
            if (!History::isStartLine(entry))
                texts.append(entry.first().text);
        }
        return texts;
    }

    // Opens the window, then types two commands: the history goes on either way.
    void startAndType()
    {
        openWindow();
        enter("h1 = 1");
        enter("h2 = 2");
        EXPECT_EQ(commands().mid(commands().size() - 2), QStringList({"h1 = 1", "h2 = 2"}));
    }
};

const QByteArray start = "10;Sat Dec 12 10:00:00 2026\n";

// A damaged file: one "History file corrupted" once the window stands, the file kept aside as it
// was, and a fresh one that holds this start and the new commands.
TEST_F(HistoryStartTest, ADamagedFileIsKeptAsideAndTheWindowStarts)
{
    QByteArray random(512, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"record outside an open entry", start + "0;orphan\n"},
        {"trailing blank line", start + "11;\n0;a = 1\n12;\n\n"},
        {"last entry not closed", start + "11;\n0;a = 1\n12;\n11;\n0;b = 2\n"},
        {"random bytes", random},
        // A save in place cut off (the trimmed history written where the folder takes no new
        // file): no record begins with its zero byte.
        {"begins with the mark of a save in place", QByteArray(1, '\0') + start.mid(1) + "11;\n0;a = 1\n12;\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(History::fileName() + ".bad");
        write_file(History::fileName(), c.text);
        scripted->calls.clear();
        scripted->activatedBoxes = 0;
        startAndType();
        EXPECT_EQ(scripted->criticalTexts(), QStringList({"History file corrupted"}));
        EXPECT_EQ(scripted->activatedBoxes, 1);  // a real box was shown, and was active
        EXPECT_EQ(read_file(History::fileName() + ".bad"), c.text);
        EXPECT_EQ(commands(), QStringList({"h1 = 1", "h2 = 2"}));
        const QList<QByteArray> records = read_file(History::fileName()).split('\n');
        ASSERT_EQ(records.size(), 1 + 3 + 3 + 1);
        EXPECT_TRUE(records.at(0).startsWith("10;"));
        EXPECT_EQ(records.at(2), "0;h1 = 1");
        EXPECT_EQ(records.at(5), "0;h2 = 2");
        closeWindow();
    }
}

// A history of gigabytes with no line break (sparse, so it costs no disk) once aborted the start
// in a line that could not fit in memory, at every start. Past the reader's limit, a file is not
// read but kept aside with its cause; within it, without a record to start from, it is damage.
// Either way the window starts.
TEST_F(HistoryStartTest, AHugeFileWithoutRecordsIsKeptAsideAndTheWindowStarts)
{
    const QString tooLarge =
        QStringLiteral("File \"%1\" is too large: the most that can be read here is 64 MiB.").arg(History::fileName());
    const struct
    {
        qint64 size;
        QString message;
    } cases[] = {
        {3LL << 30, tooLarge},
        {History::largestFile + 1, tooLarge},
        {History::largestFile, "History file corrupted"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        QFile::remove(History::fileName() + ".bad");
        const int fd = ::open(QFile::encodeName(History::fileName()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        ::close(fd);
        scripted->calls.clear();
        startAndType();
        EXPECT_EQ(scripted->criticalTexts(), QStringList({c.message}));
        EXPECT_EQ(QFileInfo(History::fileName() + ".bad").size(), c.size);
        EXPECT_EQ(commands(), QStringList({"h1 = 1", "h2 = 2"}));
        EXPECT_TRUE(read_file(History::fileName()).startsWith("10;"));
        closeWindow();
    }
}

// Sessions of one-line commands of about `bytes` bytes each, as a history file.
QByteArray sessions_file(int sessions, int commandsEach, int bytes)
{
    QByteArray file;
    for (int session = 0; session < sessions; ++session) {
        file += "10;Start " + QByteArray::number(session) + "\n";
        for (int command = 0; command < commandsEach; ++command)
            file += "11;\n0;s" + QByteArray::number(session) + " c" + QByteArray::number(command) + " = '"
                + QByteArray(bytes, char('a' + command % 26)) + "'\n12;\n";
    }
    return file;
}

// A history grows by use: it was once cut at start to its newest megabyte, every older command
// gone without a word. Now a history of several MiB keeps every command on disk through a start
// and a quit; the dock shows the newest at first and, scrolled to its top, older ones down to the
// first; Up walks back to the first; the next start reads it all again.
TEST_F(HistoryStartTest, AHistoryOfSeveralMiBKeepsEveryCommandAndShowsTheFirst)
{
    const int commandsEach = 500;
    const QByteArray old = sessions_file(2, commandsEach, 3000);
    ASSERT_GT(old.size(), 2 * HistoryModel::shownBytes);
    write_file(History::fileName(), old);
    openWindow();
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
    History *history = console()->historyObject();
    ASSERT_EQ(history->entryCount(), 2 * (commandsEach + 1) + 1);
    const QString first = QString::fromUtf8("s0 c0 = '" + QByteArray(3000, 'a') + "'");

    // The dock shows the newest commands; at its top, it shows older ones until the first.
    HistoryModel *model = history->model();
    auto *tree = window->findChild<HistoryTree *>();
    ASSERT_NE(tree, nullptr);
    EXPECT_GT(model->firstShownEntry(), 0);
    int loads = 0;
    while (model->canShowOlder() && loads < 10) {
        tree->scrollToTop();
        ++loads;
    }
    EXPECT_GT(loads, 1);
    EXPECT_FALSE(model->canShowOlder());
    tree->scrollToTop();
    const QModelIndex start = tree->indexAt(QPoint(1, 1));
    EXPECT_EQ(start.data().toString(), "Start 0");
    const QModelIndex firstRow = tree->indexBelow(start);
    EXPECT_EQ(firstRow.data().toString(), first);
    EXPECT_TRUE(tree->viewport()->rect().intersects(tree->visualRect(firstRow)));

    // Up, from the prompt, back to the first command; once more stays there.
    for (int i = 0; i < 2 * commandsEach; ++i)
        key(Qt::Key_Up);
    EXPECT_TRUE(lines().last().endsWith(first)) << lines().last().left(40).toStdString();
    key(Qt::Key_Up);
    EXPECT_TRUE(lines().last().endsWith(first));
    closeWindow();
    EXPECT_TRUE(read_file(History::fileName()).startsWith(old));

    // Read whole again, and a command goes after it all.
    openWindow();
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
    EXPECT_EQ(console()->historyObject()->entryCount(), 2 * (commandsEach + 1) + 2);
    EXPECT_EQ(console()->historyObject()->entry(1).first().text, first);
    enter("h1 = 1");
    closeWindow();
    const QByteArray kept = read_file(History::fileName());
    EXPECT_TRUE(kept.startsWith(old));
    EXPECT_TRUE(kept.endsWith("11;\n0;h1 = 1\n12;\n"));
}

// A history file whose last line has no line break (written by another program): it is read,
// and the first record of the session goes after a line break, so that the next start reads
// both, where it once read the last line and the start record as one damaged record.
TEST_F(HistoryStartTest, AFileWithoutItsLastLineBreakGetsOneBeforeTheNextRecord)
{
    const QByteArray old = start + "11;\n0;a = 1\n12;";
    write_file(History::fileName(), old);
    startAndType();
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
    EXPECT_EQ(commands(), QStringList({"a = 1", "h1 = 1", "h2 = 2"}));
    closeWindow();
    EXPECT_TRUE(read_file(History::fileName()).startsWith(old + "\n10;"));
    openWindow();
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
    EXPECT_EQ(commands(), QStringList({"a = 1", "h1 = 1", "h2 = 2"}));
    closeWindow();
}

// A file that cannot be read, as root too: a link to nothing and a folder in its place are set
// aside with "Can't open history file", and a fresh file starts.
TEST_F(HistoryStartTest, AnUnreadableFileIsSetAsideAndTheWindowStarts)
{
    const struct
    {
        const char *name;
        bool link;
    } cases[] = {{"a link to nothing", true}, {"a folder", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.link)
            ASSERT_TRUE(QFile::link(program_dir_path() + "no/such/file", History::fileName()));
        else
            ASSERT_TRUE(QDir().mkpath(History::fileName()));
        scripted->calls.clear();
        startAndType();
        EXPECT_EQ(scripted->criticalTexts(), QStringList({"Can't open history file \"" + History::fileName() + "\""}));
        const QFileInfo aside(History::fileName() + ".bad");
        EXPECT_EQ(aside.isSymLink(), c.link);
        EXPECT_EQ(aside.isDir(), !c.link);
        EXPECT_TRUE(QFileInfo(History::fileName()).isFile());
        EXPECT_TRUE(read_file(History::fileName()).endsWith("0;h2 = 2\n12;\n"));
        closeWindow();
        QFile::remove(History::fileName());
        QFile::remove(History::fileName() + ".bad");
        QDir(History::fileName() + ".bad").removeRecursively();
    }
}

// A pipe, or a link to a device node (a private one), in place of the history: the window
// starts without waiting on it, says once that it is no file, and leaves it as it was; the
// commands are kept in memory.
TEST_F(HistoryStartTest, APipeOrADeviceInPlaceOfTheHistoryIsLeftAlone)
{
    const QString device = program_dir_path() + "null device";
    const bool devices = mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const struct
    {
        const char *name;
        bool link;
    } cases[] = {{"a pipe", false}, {"a link to a device", true}};
    for (const auto &c : cases) {
        if (c.link && !devices)
            continue; // mknod needs the privilege to make nodes
        SCOPED_TRACE(c.name);
        const QByteArray history = QFile::encodeName(History::fileName());
        ASSERT_EQ(c.link ? symlink(QFile::encodeName(device).constData(), history.constData())
                         : mkfifo(history.constData(), 0600),
                  0);
        scripted->calls.clear();
        startAndType();
        EXPECT_EQ(scripted->criticalTexts(), QStringList({"Not a file: \"" + History::fileName() + "\""}));
        struct stat info;
        ASSERT_EQ(lstat(history.constData(), &info), 0);
        EXPECT_TRUE(c.link ? S_ISLNK(info.st_mode) : S_ISFIFO(info.st_mode));
        if (c.link) {
            ASSERT_EQ(lstat(QFile::encodeName(device).constData(), &info), 0);
            EXPECT_TRUE(S_ISCHR(info.st_mode));
        }
        EXPECT_FALSE(QFileInfo::exists(History::fileName() + ".bad"));
        closeWindow();
        QFile::remove(History::fileName());
    }
    QFile::remove(device);
}

// A damaged file is set aside under the first free name when "history.bad" is a folder, never
// deleted.
TEST_F(HistoryStartTest, ADamagedFileFindsAFreeNameBesideAFolderCalledHistoryBad)
{
    const QString bad = History::fileName() + ".bad";
    ASSERT_TRUE(QDir().mkpath(bad));
    write_file(bad + ".1", "older\n");
    const QByteArray damaged = start + "0;orphan\n";
    write_file(History::fileName(), damaged);
    startAndType();
    EXPECT_EQ(scripted->criticalTexts(), QStringList({"History file corrupted"}));
    EXPECT_TRUE(QFileInfo(bad).isDir());
    EXPECT_EQ(read_file(bad + ".1"), QByteArray("older\n"));
    EXPECT_EQ(read_file(bad + ".2"), damaged);
    closeWindow();
    QFile::remove(bad + ".1");
    QFile::remove(bad + ".2");
}

// The program folder is a plain file: the one message that it can't be made, once the window
// stands, and the history works in memory.
TEST_F(HistoryStartTest, AProgramFolderThatIsAFileGivesOneMessage)
{
    ASSERT_TRUE(QDir(program_dir_path()).removeRecursively());
    write_file(QDir::cleanPath(program_dir_path()), "not a folder\n");
    startAndType();
    EXPECT_EQ(scripted->criticalTexts().count("Can't create program directory"), 1)
        << scripted->criticalTexts().join('|').toStdString();
    EXPECT_EQ(commands(), QStringList({"h1 = 1", "h2 = 2"}));
    EXPECT_EQ(read_file(QDir::cleanPath(program_dir_path())), "not a folder\n");
}

// A history that can't be written is read and used, with one message that new commands can't
// be saved, however many are typed; the file stays as it was. Checked where permissions hold
// (for root, in a child that has given up root).
TEST_F(HistoryStartTest, AReadOnlyHistoryIsReadAndUsedWithOneMessage)
{
    run_without_privileges([this](const QString &) {
        ASSERT_TRUE(QDir().mkpath(program_dir_path()));
        const QByteArray old = start + "11;\n0;old = 1\n12;\n";
        const QString dir = QDir::cleanPath(program_dir_path());
        const QString cannotWrite = "Can't open file " + History::fileName() + " to write";
        const struct
        {
            const char *name;
            QByteArray text;  // empty: no history file yet
            mode_t fileMode;
            mode_t dirMode;
        } cases[] = {
            {"history 444", old, 0444, 0755},
            {"history 444 in a folder 555", old, 0444, 0555},
            {"no history in a folder 555", QByteArray(), 0, 0555},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            if (!c.text.isEmpty()) {
                write_file(History::fileName(), c.text);
                ASSERT_EQ(chmod(QFile::encodeName(History::fileName()).constData(), c.fileMode), 0);
            }
            ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), c.dirMode), 0);
            scripted->calls.clear();
            startAndType();
            enter("h3 = 3");
            EXPECT_EQ(scripted->criticalTexts(), QStringList({cannotWrite}));
            QStringList expected = {"h1 = 1", "h2 = 2", "h3 = 3"};
            if (!c.text.isEmpty())
                expected.prepend("old = 1");
            EXPECT_EQ(commands(), expected);
            EXPECT_EQ(read_file(History::fileName()), c.text);
            EXPECT_EQ(QFileInfo::exists(History::fileName()), !c.text.isEmpty());
            closeWindow();
            ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), 0755), 0);
            QFile::remove(History::fileName());
        }
        EXPECT_TRUE(scripted->unexpected.isEmpty()) << scripted->unexpected.join('\n').toStdString();
    });
}

// A program folder that can't be searched: the window starts, says once that the history can't
// be read and once that it can't be written, and keeps the commands in memory. The file behind
// the folder can't be looked at, so it is neither set aside nor said to be undeletable.
TEST_F(HistoryStartTest, AnUnreadableProgramFolderStartsTheWindow)
{
    run_without_privileges([this](const QString &) {
        ASSERT_TRUE(QDir().mkpath(program_dir_path()));
        write_file(History::fileName(), start);
        const QString dir = QDir::cleanPath(program_dir_path());
        ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), 0000), 0);
        startAndType();
        EXPECT_EQ(scripted->criticalTexts(),
                  QStringList({"Can't open history file \"" + History::fileName() + "\": "
                                   + QString::fromLocal8Bit(std::strerror(EACCES)),
                               "Can't open file " + History::fileName() + " to write"}));
        EXPECT_EQ(commands(), QStringList({"h1 = 1", "h2 = 2"}));
        // The console names the folder once among the start-up errors.
        EXPECT_EQ(text().count("Can't open directory to read: \"" + program_dir_path() + "\""), 1)
            << text().toStdString();
        EXPECT_FALSE(text().contains("Can't open path file to read")) << text().toStdString();
        closeWindow();
        ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), 0755), 0);
        EXPECT_EQ(read_file(History::fileName()), start);
        EXPECT_FALSE(QFileInfo::exists(History::fileName() + ".bad"));
        EXPECT_TRUE(scripted->unexpected.isEmpty()) << scripted->unexpected.join('\n').toStdString();
    });
}

// The history file deleted or emptied while the window runs (by another program, or with the
// whole program folder from the file browser): the next command writes the session's start
// record first, so the next start reads the file and every command typed since.
TEST_F(HistoryStartTest, AFileRemovedWhileTheWindowRunsStartsAgainWithTheStartRecord)
{
    const struct
    {
        const char *name;
        std::function<void()> remove;
    } removals[] = {
        {"deleted", [] { QFile::remove(History::fileName()); }},
        {"emptied", [] { write_file(History::fileName(), ""); }},
        {"program folder deleted", [] { QDir(program_dir_path()).removeRecursively(); }},
    };
    for (const auto &removal : removals) {
        SCOPED_TRACE(removal.name);
        openWindow();
        enter("before = 1");
        removal.remove();
        enter("c = 3");
        const QList<QByteArray> records = read_file(History::fileName()).split('\n');
        ASSERT_EQ(records.size(), 5);
        EXPECT_TRUE(records.first().startsWith("10;")) << records.first().toStdString();
        EXPECT_EQ(records.mid(1), QList<QByteArray>({"11;", "0;c = 3", "12;", ""}));
        closeWindow();

        const int messages = scripted->criticalTexts().size();
        openWindow();
        EXPECT_EQ(scripted->criticalTexts().size(), messages) << scripted->criticalTexts().join('|').toStdString();
        EXPECT_EQ(commands(), QStringList({"c = 3"}));
        closeWindow();
        QFile::remove(History::fileName());
    }
}

} // namespace
