#include "update_flow.h"
#include "update_journal.h"

#include "file_ops.h"
#include "folder_lock.h"

#include "archive.h"
#include "fake_host.h"
#include "fake_http_server.h"
#include "release.h"
#include "size_text.h"
#include "test_archives.h"
#include "update_dialog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <unistd.h>
#include <mutex>
#include <string>
#include <utility>

namespace {

using Reply = FakeHttpServer::Reply;

class UpdateFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = dir.path() + "/Quadrel";
        QDir().mkpath(root);
        write_file(root + "/version.ini", "Version: 1.0.5\r\n");
        write_file(root + "/qrl", "#!/bin/sh\necho old\n");
        QFile::setPermissions(root + "/qrl", QFile::ReadOwner | QFile::WriteOwner
                                                 | QFile::ExeOwner | QFile::ReadGroup
                                                 | QFile::ExeGroup);
        write_file(root + "/launcher", "old launcher");
        write_file(root + "/data.txt", "same data");
        server = std::make_unique<FakeHttpServer>([this](int, const QByteArray &request) {
            std::lock_guard<std::mutex> lock(releaseMutex);
            return release.reply(FakeHttpServer::requestPath(request));
        });
        host.settings["update_server"] = QStringLiteral("127.0.0.1:%1").arg(server->port());
        host.settings["guid"] = QStringLiteral("0123456789abcdef0123456789abcdef");
        host.freeBytes = {qint64(1) << 40, qint64(1) << 40};
    }

    void run(const QStringList &arguments = {})
    {
        UpdateFlow flow(&host, root);
        flow.setLimits(untimed_limits());
        flow.run(arguments);
    }

    QList<QByteArray> paths() const
    {
        QList<QByteArray> list;
        for (const QByteArray &r : server->requests())
            list << FakeHttpServer::requestPath(r);
        return list;
    }

    QList<QByteArray> reports() const
    {
        QList<QByteArray> list;
        for (const QByteArray &r : server->requests()) {
            if (FakeHttpServer::requestPath(r) == "/write-error")
                list << QByteArray::fromPercentEncoding(r.mid(r.indexOf("message=") + 8));
        }
        return list;
    }

    QString startEvent() const { return "start " + root + "/qrl in " + root; }

    // A typical release: qrl changed, one library new, data.txt the same, a new launcher.
    void typicalRelease()
    {
        release.files = {
            {"qrl", "#!/bin/sh\necho new\n"},
            {"lib/new.so", QByteArray(70000, 'L'), false},
            {"data.txt", "same data"},
            {"launcher", "new launcher"},
            {"tool", "#!/bin/sh\necho tool\n"},
        };
    }

    QTemporaryDir dir;
    QString root;
    FakeHost host;
    std::mutex releaseMutex;
    Release release;
    std::unique_ptr<FakeHttpServer> server;
};

TEST_F(UpdateFlowTest, FirstRunSendsTheExactQueryAndStoresANewIdentifier)
{
    host.settings.remove("guid");
    release.version = "1.0.5";
    run();
    ASSERT_EQ(server->requests().size(), 1);
    const QString guid = host.settings.value("guid").toString();
    EXPECT_TRUE(QRegExp("[0-9a-f]{32}").exactMatch(guid)) << guid.toStdString();
    EXPECT_EQ(server->requests()[0],
              "GET /version_checker?guid=" + guid.toLatin1()
                  + "&version=1%2E0%2E5&action=0&tz=DE&os=Test%20OS%201 HTTP/1.1\r\n"
                    "Host: 127.0.0.1:"
                  + QByteArray::number(server->port())
                  + "\r\nUser-Agent: Http-Agent\r\nAccept: */*\r\nConnection: Keep-alive\r\n\r\n");
    EXPECT_EQ(host.settings.value("updates_enabled").toUInt(), 1u);
    EXPECT_EQ(host.events, QStringList{startEvent()});

    // The next run uses the stored identifier and the ordinary action.
    run();
    ASSERT_EQ(server->requests().size(), 2);
    EXPECT_TRUE(server->requests()[1].startsWith("GET /version_checker?guid=" + guid.toLatin1()
                                                 + "&version=1%2E0%2E5&action=2&"));
}

// An identifier that can't be stored (the settings file's lock can't be had, say) doesn't stop
// the check: this start sends it as a new one, and the next start makes another.
TEST_F(UpdateFlowTest, IdentifierThatCantBeStoredDoesntStopTheCheck)
{
    host.settings.remove("guid");
    host.unstorable = QStringList{"guid"};
    release.version = "1.0.5";
    QList<QByteArray> sent;
    for (int start = 0; start < 2; ++start) {
        host.events.clear();
        run();
        EXPECT_EQ(host.events, QStringList{startEvent()});
        ASSERT_EQ(server->requests().size(), start + 1);
        const QByteArray request = server->requests().last();
        EXPECT_TRUE(QRegExp("GET /version_checker\\?guid=[0-9a-f]{32}&version=1%2E0%2E5&action=0&.*")
                        .exactMatch(QString::fromLatin1(request.left(request.indexOf(' ', 4)))))
            << request.constData();
        sent << request.left(request.indexOf("&version"));
    }
    EXPECT_FALSE(host.settings.contains("guid"));
    EXPECT_NE(sent[0], sent[1]);
}

TEST_F(UpdateFlowTest, FullUpdateReplacesFilesCleansUpAndStartsTheProgramOnce)
{
    typicalRelease();
    release.deleted = "obsolete.txt\n../outside.txt\nsub\\gone.txt\nlast-without-newline";
    write_file(root + "/lib/old.so", "old");
    write_file(root + "/obsolete.txt", "x");
    write_file(root + "/sub/gone.txt", "x");
    write_file(root + "/last-without-newline", "x");
    write_file(dir.path() + "/outside.txt", "keep");
    write_file(root + "/install.ini", "[General]\nDisplayName=Quadrel v1.0.5\nDisplayVersion=1.0.5\n");
    const auto qrlMode = QFile::permissions(root + "/qrl");

    run();

    EXPECT_EQ(host.events, (QStringList{"offer", "download",
                                        "info Update Quadrel: Program successfully updated",
                                        startEvent()}));
    ASSERT_EQ(host.offers.size(), 1);
    const UpdateOffer &offer = host.offers[0];
    EXPECT_TRUE(offer.current == (Version{1, 0, 5}));
    EXPECT_TRUE(offer.target == (Version{1, 1, 0}));
    EXPECT_EQ(offer.changelog, "Fixes\nMore fixes\n");
    qint64 archives = 0;
    for (const auto &f : release.files)
        if (f.path != "data.txt")
            archives += release.archive(f).size();
    EXPECT_EQ(offer.downloadTotal, archives);
    EXPECT_EQ(host.lastProgress, archives);
    // The window shows from the start of the install: one step per line of the "deleted" list
    // (three whole lines), then three per entry (unpack, move aside, put in place), and goes at
    // 15; the clean-up's window counts the side files (four archives, three new files that were
    // put in place and qrl's saved file) and the two names that go.
    QList<QPair<qint64, qint64>> steps{{0, 15}};
    for (qint64 i = 0; i <= 15; ++i)
        steps.append({i, 15});
    steps.append({0, 10});
    for (qint64 i = 0; i <= 10; ++i)
        steps.append({i, 10});
    EXPECT_EQ(host.applySteps, steps);

    EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(QFile::permissions(root + "/qrl"), qrlMode);
    EXPECT_TRUE(QFile::permissions(root + "/tool") & QFile::ExeOwner);
    EXPECT_FALSE(QFile::permissions(root + "/lib/new.so") & QFile::ExeOwner);
    EXPECT_EQ(read_file(root + "/lib/new.so"), QByteArray(70000, 'L'));
    EXPECT_EQ(read_file(root + "/launcher"), "old launcher");
    EXPECT_EQ(read_file(root + "/launcher.1"), "new launcher");
    EXPECT_FALSE(QFile::exists(root + "/obsolete.txt"));
    EXPECT_FALSE(QFile::exists(root + "/sub/gone.txt"));
    EXPECT_TRUE(QFile::exists(root + "/last-without-newline"));
    EXPECT_EQ(read_file(dir.path() + "/outside.txt"), "keep");
    for (const char *side : {"qrl.gz", "qrl.1", "qrl.2", "lib/new.so.gz", "lib/new.so.1",
                                "launcher.gz", "launcher.2", "tool.gz", "tool.2"})
        EXPECT_FALSE(QFile::exists(root + "/" + side)) << side;

    EXPECT_EQ(host.settings.value("last_checked_version").toString(), "1.1.0");
    QSettings record(root + "/install.ini", QSettings::IniFormat);
    EXPECT_EQ(record.value("DisplayVersion").toString(), "1.1.0");
    EXPECT_EQ(record.value("DisplayName").toString(), "Quadrel v1.1.0");

    EXPECT_EQ(paths(), (QList<QByteArray>{"/version_checker", "/updates/files", "/updates/deleted",
                                          "/updates/changelog.txt", "/updates/qrl.gz",
                                          "/updates/lib/new.so.gz", "/updates/launcher.gz",
                                          "/updates/tool.gz"}));
    EXPECT_EQ(server->connections(), 1);
}

TEST_F(UpdateFlowTest, MissingInstallRecordIsReportedAndNotCreated)
{
    release.files = {{"qrl", "#!/bin/sh\necho new\n"}};
    run();
    EXPECT_EQ(reports(), QList<QByteArray>{"Can't open all possible registry keys"});
    EXPECT_FALSE(QFile::exists(root + "/install.ini"));
    EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho new\n");
    const QByteArray post = server->requests().last();
    EXPECT_TRUE(post.startsWith("POST /write-error HTTP/1.1\r\n"));
    const QByteArray body = post.mid(post.indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(QRegExp("last_error=[0-9]+&message=Can't%20open%20all%20possible%20registry%20keys")
                    .exactMatch(QString::fromLatin1(body)))
        << body.constData();
    EXPECT_TRUE(post.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
}

TEST_F(UpdateFlowTest, BadArchiveRollsBackToAnIdenticalDirectory)
{
    struct Case {
        const char *what;
        int badIndex;
        bool corrupt;  // else a wrong CRC in the list
        const char *message;
    } cases[] = {
        {"wrong crc of the last file", 2, false, "Crc32 of received file \"tool.1\" mismatch"},
        {"corrupt archive", 1, true, "Can't decompress file \"lib/new.so.gz\""},
    };
    for (const Case &c : cases) {
        host.events.clear();
        typicalRelease();
        release.files.removeAt(2);  // data.txt
        release.files.removeAt(2);  // launcher
        Release::File &bad = release.files[c.badIndex];
        QByteArray list = release.filesList();
        if (c.corrupt) {
            QByteArray archive = release.archive(bad);
            for (int i = 10; i < archive.size(); i += 5)
                archive[i] = char(archive[i] ^ 0x33);
            release.overrides["/updates/" + bad.path.toUtf8() + ".gz"] = FakeHttpServer::ok(archive);
            // The list names the corrupt archive's own size and CRC, so it is downloaded whole.
            QList<QByteArray> lines = list.split('\n');
            QList<QByteArray> fields = lines[c.badIndex].split(';');
            fields[3] = QByteArray::number(archive.size());
            fields[4] = QByteArray::number(crc32_of(archive.constData(), size_t(archive.size())));
            lines[c.badIndex] = fields.join(';');
            list = lines.join('\n');
        } else {
            QList<QByteArray> lines = list.split('\n');
            QList<QByteArray> fields = lines[c.badIndex].split(';');
            fields[2] = QByteArray::number(fields[2].toUInt() ^ 1);
            lines[c.badIndex] = fields.join(';');
            list = lines.join('\n');
        }
        release.overrides["/updates/files"] = FakeHttpServer::ok(list);
        const auto before = snapshot(root);
        const int reportsBefore = reports().size();

        run();

        EXPECT_EQ(snapshot(root), before) << c.what;
        EXPECT_EQ(host.events, (QStringList{"offer", "download", QString("error Error: ") + c.message,
                                            startEvent()}))
            << c.what;
        EXPECT_EQ(reports().mid(reportsBefore), QList<QByteArray>{c.message})
            << c.what;
        EXPECT_FALSE(host.settings.contains("last_checked_version")) << c.what;
        release.overrides.clear();
    }
}

// Every apply state is undone from the highest down, whatever pass the update stopped in. The
// files that the update made are its own (recorded by its work on the folder) and go; one at
// such a name that it did not make stays.
TEST_F(UpdateFlowTest, RollbackUndoesEachStateFromTheHighestDown)
{
    write_file(root + "/placed", "old placed");
    write_file(root + "/saved", "old saved");
    write_file(root + "/unpacked", "old unpacked");
    write_file(root + "/archived", "old archived");
    auto before = snapshot(root);
    // placed: new file in place, old one aside; saved: old one aside, new one waiting.
    ASSERT_TRUE(QFile::rename(root + "/placed", root + "/placed.2"));
    write_file(root + "/placed", "new");
    write_file(root + "/placed.gz", "archive");
    ASSERT_TRUE(QFile::rename(root + "/saved", root + "/saved.2"));
    write_file(root + "/saved.1", "new");
    write_file(root + "/saved.gz", "archive");
    write_file(root + "/unpacked.1", "new");
    write_file(root + "/unpacked.gz", "archive");
    write_file(root + "/archived.gz", "archive");
    write_file(root + "/queued.gz", "partial");
    fileops::FolderWork work(nullptr);
    const fileops::FolderWork::Scope scope(&work);
    for (const char *made : {"placed", "placed.gz", "saved.1", "saved.gz", "unpacked.1",
                             "unpacked.gz", "archived.gz", "queued.gz"})
        work.record(root + "/" + made, fileops::FolderWork::MADE);
    // Not the update's: made at the name of an unpacked file after the update's went.
    write_file(root + "/foreign", "old foreign");
    write_file(root + "/foreign.1", "someone's");
    before["foreign"] = snapshot(root).at("foreign");
    before["foreign.1"] = snapshot(root).at("foreign.1");

    UpdateFlow flow(&host, root);
    const std::pair<const char *, ApplyState> states[] = {
        {"placed", PLACED_STATE}, {"saved", SAVED_STATE}, {"unpacked", UNPACKED_STATE},
        {"archived", ARCHIVE_STATE}, {"queued", QUEUED_STATE}, {"foreign", UNPACKED_STATE}};
    for (const auto &s : states) {
        FileEntry entry;
        entry.path = s.first;
        entry.applyState = s.second;
        flow.queue().append(entry);
    }
    flow.rollbackUpdate(false);
    auto expected = before;
    for (const char *archive : {"placed.gz", "saved.gz", "unpacked.gz", "archived.gz", "queued.gz"})
        expected[archive] = snapshot(root).at(archive);
    EXPECT_EQ(snapshot(root), expected);

    flow.rollbackUpdate(true);
    for (const char *archive : {"placed.gz", "saved.gz", "unpacked.gz", "archived.gz"})
        expected.erase(archive);
    EXPECT_EQ(snapshot(root), expected);  // an archive still queued is not touched
}

// A rollback puts back what it saved and removes only what it can show is its own: files that
// this update made, told by their inode (the same contents made by someone else are not its
// own). An entry whose saved file is gone (taken by someone else) keeps whatever stands at its
// name, and is named as not restored when nothing does; a saved file goes back only over
// nothing or the update's own new file.
TEST_F(UpdateFlowTest, RollbackNeverRemovesATargetItCantPutBack)
{
    struct Case {
        const char *path;
        ApplyState state;
        bool hasOld;
        const char *target;  // what stands at the name before the rollback; none when null
        const char *saved;   // the old file moved aside; none when null
        const char *after;   // what stands at the name after it
        bool restored;
        bool ours;           // the update made the target
    } cases[] = {
        {"placed_without_saved", PLACED_STATE, true, "someone's new", nullptr, "someone's new", true,
         false},
        {"placed_gone", PLACED_STATE, true, nullptr, nullptr, nullptr, false, false},
        {"saved_without_saved", SAVED_STATE, true, "put back elsewhere", nullptr,
         "put back elsewhere", true, false},
        {"saved_gone", SAVED_STATE, true, nullptr, nullptr, nullptr, false, false},
        {"placed_new_file", PLACED_STATE, false, "new", nullptr, nullptr, true, true},
        {"placed_new_file_replaced", PLACED_STATE, false, "someone's", nullptr, "someone's", true,
         false},
        {"placed_new_file_same_contents", PLACED_STATE, false, "new", nullptr, "new", true, false},
        {"placed_over_own", PLACED_STATE, true, "new", "old", "old", true, true},
        {"placed_over_someones", PLACED_STATE, true, "someone's", "old", "someone's", false, false},
    };
    fileops::FolderWork work(nullptr);
    const fileops::FolderWork::Scope scope(&work);
    UpdateFlow flow(&host, root);
    for (const Case &c : cases) {
        if (c.target)
            write_file(root + "/" + c.path, c.target);
        if (c.saved)
            write_file(root + "/" + c.path + ".2", c.saved);
        if (c.ours)
            work.record(root + "/" + c.path, fileops::FolderWork::MADE);
        FileEntry entry;
        entry.path = c.path;
        entry.applyState = c.state;
        entry.hasOld = c.hasOld;
        entry.size = 3;
        entry.crc32 = crc32_of("new", 3);
        flow.queue().append(entry);
    }
    const QStringList unrestored = flow.rollbackUpdate(false);
    for (const Case &c : cases) {
        EXPECT_EQ(unrestored.contains(c.path), !c.restored) << c.path;
        if (c.after)
            EXPECT_EQ(read_file(root + "/" + c.path), c.after) << c.path;
        else
            EXPECT_FALSE(QFileInfo::exists(root + "/" + c.path)) << c.path;
        // A saved file that can't go back stays for the next start.
        EXPECT_EQ(QFileInfo::exists(root + "/" + c.path + ".2"), c.saved && !c.restored) << c.path;
    }
}

// While another launcher holds the folder, a second one waits only where it must: while a swap
// is under way (a journal in the folder: the program may be half replaced), with a window that
// names the holder and lets the user cancel, or start the program now while it is whole; once
// the lock is free it puts right what the first one left half-done and starts qrl, without a
// check of its own. Without a swap under way the program is whole: qrl starts at once, with a
// word of why there was no check.
TEST_F(UpdateFlowTest, SecondLauncherWaitsOnlyWhileASwapIsUnderWay)
{
    typicalRelease();
    const QByteArray newQrl = "#!/bin/sh\necho new\n";
    UpdateJournal journal;
    journal.entries = {{"qrl", true, true, newQrl.size(),
                        crc32_of(newQrl.constData(), size_t(newQrl.size()))}};
    // The folder's own lock names its holder: this process, in the system's table of locks.
    char hostName[256] = {};
    ::gethostname(hostName, sizeof hostName - 1);
    const QString holder = QStringLiteral("\"%1\" (process %2 on host %3, since ")
                               .arg(root)
                               .arg(::getpid())
                               .arg(QString::fromLatin1(hostName));
    const QString word = "info Update Quadrel: Another update of the program is under way ("
                         + holder.left(holder.size() - 7);
    enum Answer { NONE, START, CANCEL };
    struct Case {
        const char *what;
        bool swapUnderWay;  // the first launcher's journal is in the folder
        bool whole;         // its swap has not moved qrl aside yet
        int releasedAt;     // the round of the wait in which the first launcher ends; 0: never
        Answer answer;      // what the user answers in the third round
        QStringList events; // each compared up to the length given
    } cases[] = {
        {"first one ends", true, false, 3, NONE, {"wait: " + holder, startEvent()}},
        {"user starts the program now", true, true, 0, START, {"wait: " + holder, startEvent()}},
        {"half replaced: no start now", true, false, 0, START,
         {"wait: " + holder, "wait: no start now"}},
        {"user cancels", true, false, 0, CANCEL, {"wait: " + holder}},
        {"no swap under way", false, false, 0, NONE, {startEvent(), word}},
    };
    for (const Case &c : cases) {
        QFile::remove(root + "/qrl");
        QFile::remove(root + "/qrl.2");
        write_file(root + (c.whole ? "/qrl" : "/qrl.2"), "#!/bin/sh\necho old\n");
        if (c.swapUnderWay)
            write_file(root + "/update.journal", journal.format());
        else
            QFile::remove(root + "/update.journal");
        auto first = std::make_unique<FolderLock>();
        ASSERT_EQ(first->lock(root), FolderLock::LOCKED) << c.what;
        host.events.clear();
        host.onWait = [&](int round) -> std::optional<LauncherHost::WaitEnd> {
            if (round == c.releasedAt)
                first.reset();
            if (round == 3 && c.answer != NONE)
                return c.answer == START ? LauncherHost::START_NOW : LauncherHost::WAIT_CANCELLED;
            return std::nullopt;
        };
        run();
        ASSERT_EQ(host.events.size(), c.events.size())
            << c.what << "\n" << host.events.join("\n").toStdString();
        for (int i = 0; i < c.events.size(); ++i)
            EXPECT_EQ(host.events[i].left(c.events[i].size()), c.events[i]) << c.what;
        EXPECT_TRUE(server->requests().isEmpty()) << c.what;
        if (c.releasedAt > 0) {
            // Put right: the journal's swap had not got as far as the new qrl, so it is undone.
            EXPECT_FALSE(QFile::exists(root + "/update.journal")) << c.what;
            EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho old\n") << c.what;
        } else {
            EXPECT_EQ(QFile::exists(root + "/update.journal"), c.swapUnderWay) << c.what;
            EXPECT_EQ(QFile::exists(root + "/qrl.2"), !c.whole) << c.what;
            EXPECT_EQ(QFile::exists(root + "/qrl"), c.whole) << c.what;
        }
        host.onWait = nullptr;
    }
    QFile::remove(root + "/qrl.2");
}

// A start that finds the lock held and no swap under way starts qrl at once. When that start
// fails because the other launcher has begun its swap since this one looked (its journal written,
// qrl moved aside), it waits for that launcher as a second start waits, puts right what it left
// and starts qrl: nobody is told to start the program again.
TEST_F(UpdateFlowTest, StartThatFailsWhileAnotherLauncherSwapsWaitsForIt)
{
    class RacingHost : public FakeHost
    {
    public:
        std::function<void()> beforeFirstStart;
        bool startProgram(const QString &program, const QString &dir) override
        {
            if (const std::function<void()> race = std::exchange(beforeFirstStart, nullptr))
                race();
            return FakeHost::startProgram(program, dir);
        }
    } racing;
    racing.settings = host.settings;
    racing.checkProgram = true;
    const QByteArray newQrl = "#!/bin/sh\necho new\n";
    UpdateJournal journal;
    journal.entries = {{"qrl", true, true, newQrl.size(),
                        crc32_of(newQrl.constData(), size_t(newQrl.size()))}};
    auto other = std::make_unique<FolderLock>();
    ASSERT_EQ(other->lock(root), FolderLock::LOCKED);
    racing.beforeFirstStart = [&] {
        write_file(root + "/update.journal", journal.format());
        ASSERT_TRUE(QFile::rename(root + "/qrl", root + "/qrl.2"));
    };
    // The other launcher is stopped in its swap, and its lock comes free.
    racing.onWait = [&](int round) -> std::optional<LauncherHost::WaitEnd> {
        if (round == 2)
            other.reset();
        return std::nullopt;
    };
    UpdateFlow flow(&racing, root);
    flow.setLimits(untimed_limits());
    flow.run({});
    ASSERT_EQ(racing.events.size(), 4) << racing.events.join("\n").toStdString();
    EXPECT_EQ(racing.events[0], startEvent());
    EXPECT_TRUE(racing.events[1].startsWith("wait: \"" + root + "\"")) << racing.events[1].toStdString();
    EXPECT_EQ(racing.events[2], startEvent());
    EXPECT_TRUE(racing.events[3].startsWith("info Update Quadrel: Another update of the program is "
                                            "under way"));
    EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho old\n");
    EXPECT_FALSE(QFile::exists(root + "/update.journal"));
    EXPECT_TRUE(server->requests().isEmpty());
}

// What a start that doesn't hold the lock takes for a whole program, from the journal of the
// update under way: the program is whole unless the swap has moved an old file aside (or the
// file is gone) and not yet put every new one in place. One look after another, the journal is
// read again whenever it changed.
TEST_F(UpdateFlowTest, ProgramIsWholeUntilTheSwapMovesAnOldFileAside)
{
    const QByteArray complete = "qrl update journal 1\nfile 1 1 3 1 qrl\nfile 0 1 3 1 tool\nend\n";
    struct Case {
        const char *what;
        QByteArray journal;  // none when empty
        bool qrlAside;       // qrl moved to qrl.2
        bool whole;
    } cases[] = {
        {"no journal", "", false, true},
        {"a journal being written", "qrl update journal 1\nfile 1 1 3 1 q", false, true},
        {"unpacking", complete, false, true},
        {"an old file aside", complete, true, false},
        {"every new file in place", complete + "placed\n", true, true},
        {"someone else's file", "a note\n", true, true},
        {"back to unpacking", complete, false, true},
    };
    JournalSeen seen;
    for (const Case &c : cases) {
        QFile::remove(root + "/update.journal");
        if (!c.journal.isEmpty())
            write_file(root + "/update.journal", c.journal);
        if (c.qrlAside != QFile::exists(root + "/qrl.2")) {
            ASSERT_TRUE(c.qrlAside ? QFile::rename(root + "/qrl", root + "/qrl.2")
                                   : QFile::rename(root + "/qrl.2", root + "/qrl"))
                << c.what;
        }
        EXPECT_EQ(program_is_whole(root), c.whole) << c.what;
        EXPECT_EQ(program_is_whole(root, &seen), c.whole) << c.what;
    }
}

// The lock is not held while the offer shows: another launcher may take the folder meanwhile.
// Once the user accepts, the launcher waits for it, then looks at the folder again: what the
// other one installed meanwhile is not fetched again.
TEST_F(UpdateFlowTest, UpdateAcceptedWhileAnotherLauncherWorksWaitsAndLooksAgain)
{
    release.files = {
        {"qrl", "#!/bin/sh\necho new\n"},
        {"lib/new.so", QByteArray(70000, 'L'), false},
    };
    for (const bool otherInstalls : {false, true}) {
        const std::string what = otherInstalls ? "the other one installs the release" : "it doesn't";
        write_file(root + "/qrl", "#!/bin/sh\necho old\n");
        QDir(root + "/lib").removeRecursively();
        host.events.clear();
        host.settings.remove("last_checked_version");
        std::unique_ptr<FolderLock> other;
        host.onOffer = [&] {
            other = std::make_unique<FolderLock>();
            ASSERT_EQ(other->lock(root), FolderLock::LOCKED);
        };
        host.onWait = [&](int round) -> std::optional<LauncherHost::WaitEnd> {
            if (round == 2) {
                if (otherInstalls) {
                    for (const auto &f : release.files)
                        write_file(root + "/" + f.path, f.content);
                }
                other.reset();
            }
            return std::nullopt;
        };
        const int requests = server->requests().size();
        run();
        ASSERT_EQ(host.events.size(), otherInstalls ? 3 : 5) << what << host.events.join("\n").toStdString();
        EXPECT_EQ(host.events[0], "offer") << what;
        EXPECT_TRUE(host.events[1].startsWith("wait: \"" + root + "\" (process ")) << what;
        if (otherInstalls)
            EXPECT_EQ(host.events[2], startEvent()) << what;
        else
            EXPECT_EQ(host.events.mid(2), (QStringList{"download", "info Update Quadrel: Program "
                                                       "successfully updated", startEvent()}))
                << what;
        // The version answer and the three lists; the two archives and the report of the missing
        // install record only when the update is installed.
        EXPECT_EQ(server->requests().size(), requests + (otherInstalls ? 4 : 7)) << what;
        EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho new\n") << what;
        EXPECT_EQ(read_file(root + "/lib/new.so"), QByteArray(70000, 'L')) << what;
        host.onOffer = nullptr;
        host.onWait = nullptr;
    }
}

TEST_F(UpdateFlowTest, ValidArchivesPresentAreNotFetchedAgainAndInvalidOnesAre)
{
    typicalRelease();
    // All archives already downloaded and valid: applied at once, without any dialog.
    for (const auto &f : release.files)
        write_file(root + "/" + f.path + ".gz", release.archive(f));
    QFile::remove(root + "/data.txt.gz");
    run();
    EXPECT_EQ(paths(), (QList<QByteArray>{"/version_checker", "/updates/files", "/updates/deleted",
                                          "/updates/changelog.txt", "/write-error"}));
    EXPECT_EQ(host.events, (QStringList{"info Update Quadrel: Program successfully updated",
                                        startEvent()}));
    EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho new\n");
    EXPECT_FALSE(QFile::exists(root + "/qrl.gz"));

    // A present archive that doesn't match is replaced by a fresh download.
    release.version = "1.2.0";
    release.files = {{"qrl", "#!/bin/sh\necho newer\n"}};
    write_file(root + "/qrl.gz", "stale bytes");
    host.events.clear();
    run();
    EXPECT_TRUE(paths().contains("/updates/qrl.gz"));
    EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho newer\n");
}

TEST_F(UpdateFlowTest, DecliningRemembersTheOfferedVersion)
{
    typicalRelease();
    host.acceptOffer = false;
    const auto before = snapshot(root);
    run();
    EXPECT_EQ(host.events, (QStringList{"offer", startEvent()}));
    EXPECT_EQ(host.settings.value("last_checked_version").toString(), "1.1.0");
    EXPECT_EQ(snapshot(root), before);

    // The next run asks with the declined version, and the same answer offers nothing.
    host.events.clear();
    run();
    EXPECT_TRUE(server->requests().last().contains("&version=1%2E1%2E0&"));
    EXPECT_EQ(host.events, QStringList{startEvent()});
}

TEST_F(UpdateFlowTest, FreeSpaceRetryAndCancel)
{
    typicalRelease();
    host.freeBytes = {1000, qint64(1) << 40, qint64(1) << 40};
    host.retryAnswers = {true};
    run();
    ASSERT_GE(host.events.size(), 2);
    EXPECT_TRUE(host.events[1].startsWith(
        "retry Update Quadrel: There is not enough space on drive /mnt/apps to complete "
        "operation. Please clear up "))
        << host.events[1].toStdString();
    EXPECT_TRUE(host.events[1].endsWith(" KB and press \"Retry\" button."));
    EXPECT_TRUE(host.events.contains("download"));
    EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho new\n");

    // Cancel: nothing is downloaded or changed.
    release.version = "1.2.0";
    release.files = {{"qrl", "#!/bin/sh\necho newer\n"}};
    host.events.clear();
    host.freeBytes = {10, 10};
    host.retryAnswers = {true};
    const int requests = server->requests().size();
    run();
    EXPECT_EQ(host.events.size(), 4);
    EXPECT_EQ(host.events.filter("retry ").size(), 2);
    EXPECT_EQ(host.events.last(), startEvent());
    EXPECT_EQ(server->requests().size(), requests + 4);
    EXPECT_EQ(read_file(root + "/qrl"), "#!/bin/sh\necho new\n");
}

TEST_F(UpdateFlowTest, PathsThatLeaveTheProgramDirectoryRejectTheList)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), root + "/linked"));
    for (const char *path : {"../evil", "/tmp/evil", "a/../../evil", "linked/evil"}) {
        host.events.clear();
        release.files = {{"qrl", "#!/bin/sh\necho new\n"}, {path, "evil"}};
        const auto before = snapshot(root);
        run();
        EXPECT_EQ(host.events, QStringList{startEvent()}) << path;
        EXPECT_EQ(reports().last(), "Can't parse received \"files\" file") << path;
        EXPECT_EQ(snapshot(root), before) << path;
        EXPECT_TRUE(QDir(outside.path()).isEmpty()) << path;
        EXPECT_FALSE(QFile::exists(dir.path() + "/evil")) << path;
    }
}

TEST_F(UpdateFlowTest, FailuresOfTheServerEndInTheStartOfTheProgram)
{
    struct Case {
        const char *what;
        QByteArray path;
        Reply reply;
        QList<QByteArray> reports;
        QStringList events;
    } cases[] = {
        {"version 404", "/version_checker", FakeHttpServer::status(404, "Not Found"),
         {"File not found \"version_checker\""}, {}},
        {"version 500", "/version_checker", FakeHttpServer::status(500, "Oops"), {}, {}},
        {"empty answer", "/version_checker", FakeHttpServer::ok(""), {}, {}},
        {"bad answer", "/version_checker", FakeHttpServer::ok("Vers 2"),
         {"Can't parse received versionVers 2"}, {}},
        {"not newer", "/version_checker", FakeHttpServer::ok("Version: 1.0.5 extra"), {}, {}},
        {"files 404", "/updates/files", FakeHttpServer::status(404, "Not Found"),
         {"File not found \"files\""}, {}},
        {"deleted 404", "/updates/deleted", FakeHttpServer::status(404, "Not Found"),
         {"File not found \"deleted\""}, {}},
        {"changelog 404", "/updates/changelog.txt", FakeHttpServer::status(404, "Not Found"),
         {"File not found \"changelog.txt\""}, {}},
        {"bad list", "/updates/files", FakeHttpServer::ok("qrl;1;2;3\n"),
         {"Can't parse received \"files\" file"}, {}},
        {"archive 404", "/updates/qrl.gz", FakeHttpServer::status(404, "Not Found"),
         {"File not found, status 404 \"qrl.gz\""},
         {"offer", "download", "error Error: Can't download file: qrl.gz"}},
        {"archive cut short", "/updates/qrl.gz",
         FakeHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\nabc", true),
         {}, {"offer", "download", "error Error: Can't download file: qrl.gz"}},
    };
    for (Case &c : cases) {
        host.events.clear();
        release.files = {{"qrl", "#!/bin/sh\necho new\n"}};
        release.overrides[c.path] = c.reply;
        const int reportsBefore = reports().size();
        const auto before = snapshot(root);
        run();
        c.events << startEvent();
        EXPECT_EQ(host.events, c.events) << c.what;
        EXPECT_EQ(reports().mid(reportsBefore), c.reports) << c.what;
        EXPECT_EQ(snapshot(root), before) << c.what;
        release.overrides.clear();
    }
}

TEST_F(UpdateFlowTest, SettingsGateTheCheck)
{
    host.settings["updates_enabled"] = 0u;
    run();
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_EQ(host.events, QStringList{startEvent()});

    // A value that isn't a number is overwritten with 1 and the check runs.
    host.events.clear();
    host.settings["updates_enabled"] = QStringLiteral("yes please");
    release.version = "1.0.5";
    run();
    EXPECT_EQ(host.settings.value("updates_enabled"), QVariant(1u));
    EXPECT_EQ(server->requests().size(), 1);

    host.events.clear();
    host.writable = false;
    run();
    EXPECT_EQ(host.events, (QStringList{"error Error: Can't create registry key", startEvent()}));
    EXPECT_EQ(server->requests().size(), 1);
}

TEST_F(UpdateFlowTest, LastCheckedVersionAboveTheInstalledOneIsTheBaseline)
{
    host.settings["last_checked_version"] = QStringLiteral("1.0.7");
    release.version = "1.0.7";
    typicalRelease();
    run();
    EXPECT_TRUE(server->requests()[0].contains("&version=1%2E0%2E7&"));
    EXPECT_EQ(host.events, QStringList{startEvent()});
}

TEST_F(UpdateFlowTest, ProgramDirectoryMustBeAWritableDirectory)
{
    write_file(dir.path() + "/plain", "x");
    struct Case {
        QString dir;
        const char *message;
    } cases[] = {
        {dir.path() + "/none", "Can't get current directory attributes"},
        {dir.path() + "/plain", "Current directory is not a directory"},
    };
    for (const Case &c : cases) {
        host.events.clear();
        UpdateFlow flow(&host, c.dir);
        flow.run({});
        EXPECT_EQ(host.events, (QStringList{QString("error Error: ") + c.message,
                                            "start " + c.dir + "/qrl in " + c.dir}));
    }
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(UpdateFlowTest, UninstallOpensTheVersionPageAndStartsNothing)
{
    run({"--uninstall"});
    EXPECT_EQ(host.events,
              QStringList{QStringLiteral("open http://127.0.0.1:%1/version_checker?guid="
                                         "0123456789abcdef0123456789abcdef&version=1%2E0%2E5"
                                         "&action=1&tz=DE&os=Test%20OS%201")
                              .arg(server->port())});
    EXPECT_TRUE(server->requests().isEmpty());

    host.events.clear();
    host.settings.remove("guid");
    run({"--uninstall"});
    EXPECT_TRUE(host.events.isEmpty());
    EXPECT_FALSE(host.settings.contains("guid"));

    // Anything around it makes a normal run.
    release.version = "1.0.5";
    run({"--uninstall", "x"});
    EXPECT_EQ(host.events, QStringList{startEvent()});
}

TEST(UpdateTexts, IdentifiersSizesAndOffer)
{
    unsigned char bytes[16] = {0x0f, 0x5a, 0xff, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x10};
    EXPECT_EQ(guid_to_hex(bytes), "f0a5ff00102030405060708090a0b001");

    EXPECT_EQ(format_size(1048576), "1024 KB");
    EXPECT_EQ(format_size(1048577), "1.00 MB");
    EXPECT_EQ(format_size(1500000), "1.43 MB");
    EXPECT_EQ(format_size(0), "0 KB");
    EXPECT_EQ(format_shortfall(100), "1 KB");
    EXPECT_EQ(format_shortfall(5000), "5 KB");
    EXPECT_EQ(format_shortfall(qint64(5) << 30), "5120.00 MB");

    EXPECT_EQ(UpdateDialog::offerText({}, {1, 1, 0}),
              "A new version of Quadrel is available (1.1.0). Would you like to update current "
              "version?");
    EXPECT_EQ(UpdateDialog::offerText({1, 0, 5}, {1, 1, 0}),
              "A new version of Quadrel is available (1.1.0). Your version is 1.0.5. Would you "
              "like to update current version?");

    QByteArray host;
    quint16 port;
    parse_update_server("example.org:8080", &host, &port);
    EXPECT_EQ(host, "example.org");
    EXPECT_EQ(port, 8080);
    parse_update_server("10.0.0.1", &host, &port);
    EXPECT_EQ(host, "10.0.0.1");
    EXPECT_EQ(port, 80);
    parse_update_server("", &host, &port);
    EXPECT_EQ(host, defaultUpdateServer);
    EXPECT_EQ(port, 80);
}

} // namespace
