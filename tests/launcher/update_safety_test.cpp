// The update against failing disks, kills at every step and hostile answers: whatever happens,
// the program directory ends either entirely old or entirely new, nothing is written outside it,
// and qrl can be started.
#include "update_fixture.h"

#include "folder_lock.h"
#include "update_journal.h"

#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace update_test;

class UpdateSafetyTest : public UpdateFolderFixture
{
};

TEST_F(UpdateSafetyTest, EveryFileOperationFailingLeavesTheFolderOldOrNew)
{
    reference();
    ASSERT_GT(operations.size(), 30);
    const int cleanUp = operations.indexOf(QRegExp("unlink .*/old\\.txt"));
    ASSERT_GT(cleanUp, 0);
    for (int i = 0; i < operations.size(); ++i) {
        for (const bool fromThenOn : {false, true}) {
            const int error = i % 2 ? EIO : ENOSPC;
            const std::string what = operations[i].toStdString() + " (#" + std::to_string(i)
                                     + (fromThenOn ? ") failing from then on" : ") failing once");
            auto in = install();
            FakeHost host;
            prepare(&host);
            {
                FaultPlan plan(fromThenOn ? FaultPlan::FAIL_FROM : FaultPlan::FAIL_ONCE, i, error);
                run(in->root, &host);
                // The run got as far as the operation that fails.
                EXPECT_EQ(QString(plan.log().value(i)).replace(in->root, "<root>").toStdString(),
                          QString(operations[i]).replace(referenceRoot, "<root>").toStdString())
                    << what;
            }
            EXPECT_EQ(host.starts(), 1) << what;
            if (!fromThenOn) {
                // One failure is always undone or passed over in the same run.
                EXPECT_TRUE(startable(in->root)) << what;
                EXPECT_FALSE(host.events.join("\n").contains("Can't start child process")) << what;
            }
            FakeHost next;
            EXPECT_TRUE(recover(in->root, &next)) << what << next.events.join("\n").toStdString();
            expectWhole(*in, what, i >= cleanUp);
            EXPECT_FALSE(QFile::exists(in->root + "/" + UpdateJournal::fileName)) << what;
        }
    }
}

TEST_F(UpdateSafetyTest, KilledBeforeAnyFileOperationTheNextStartFinishesOrUndoes)
{
    reference();
    bool sawNew = false;
    bool sawOld = false;
    for (int i = 0; i <= operations.size(); ++i) {
        const std::string what = i < operations.size()
                                     ? "killed before " + operations[i].toStdString() + " (#"
                                           + std::to_string(i) + ")"
                                     : "not killed";
        auto in = install();
        FakeHost host;
        prepare(&host);
        bool killed = false;
        {
            FaultPlan plan(FaultPlan::KILL, i);
            try {
                run(in->root, &host);
            } catch (const SimulatedKill &) {
                killed = true;
            }
        }
        EXPECT_EQ(killed, i < operations.size()) << what;
        // The next start: recovery first, then the check (the server now offers nothing newer).
        FakeHost next;
        prepare(&next);
        next.settings["last_checked_version"] = QStringLiteral("1.1.0");
        run(in->root, &next);
        EXPECT_EQ(next.events.size(), 1) << what << next.events.join("\n").toStdString();
        expectWhole(*in, what);
        const Tree now = tree(in->root);
        sawNew = sawNew || now == newTree;
        sawOld = sawOld || without_archives(now) == without_archives(oldTree);
    }
    EXPECT_TRUE(sawNew);
    EXPECT_TRUE(sawOld);
}

// Renames failing from the first new file put in place on, as on a volume gone read-only: the
// rollback can't restore everything, says what is missing, and the next start restores it.
TEST_F(UpdateSafetyTest, FailedRollbackNamesWhatIsMissingAndTheNextStartRestoresIt)
{
    reference();
    int firstPlace = -1;
    for (int i = 0; i < operations.size() && firstPlace < 0; ++i) {
        if (operations[i].startsWith("rename ") && operations[i].endsWith(".1"))
            firstPlace = i;
    }
    ASSERT_GT(firstPlace, 0);
    // Everything from the put-in-place pass on fails, the renames of the rollback included.
    auto in = install();
    FakeHost host;
    prepare(&host);
    {
        FaultPlan plan(FaultPlan::FAIL_FROM, firstPlace, EROFS);
        run(in->root, &host);
    }
    ASSERT_EQ(host.events.size(), 5) << host.events.join("\n").toStdString();
    EXPECT_EQ(host.events[2].toStdString(),
              "error Error: Can't rename file \"qrl.1\"\n\nCan't restore \"qrl\", \"version.ini\". "
              "It will be restored at the next start.");
    // The journal says what the next start puts right: no reinstall is called for.
    EXPECT_EQ(host.events[4], "error Error: Can't start child process. An update of the program is "
                              "not finished yet: start the program again to finish or undo it.");
    EXPECT_TRUE(QFile::exists(in->root + "/" + UpdateJournal::fileName));
    EXPECT_FALSE(QFile::exists(in->root + "/qrl"));

    // A start while the disk still fails changes nothing.
    FakeHost stillFailing;
    prepare(&stillFailing);
    const int requests = server->requests().size();
    {
        FaultPlan plan(FaultPlan::FAIL_FROM, 0, EROFS);
        run(in->root, &stillFailing);
    }
    // (No lock can be had either there: the folder is left as it is.)
    EXPECT_EQ(stillFailing.events,
              (QStringList{"start " + in->root + "/qrl in " + in->root,
                           "error Error: Can't start child process. An update of the program is "
                           "not finished yet: start the program again to finish or undo it."}));
    EXPECT_TRUE(QFile::exists(in->root + "/" + UpdateJournal::fileName));
    EXPECT_EQ(server->requests().size(), requests);

    FakeHost next;
    prepare(&next);
    next.settings["last_checked_version"] = QStringLiteral("1.1.0");
    run(in->root, &next);
    EXPECT_EQ(next.events.size(), 1) << next.events.join("\n").toStdString();
    expectWhole(*in, "after the next start");
    EXPECT_EQ(without_archives(tree(in->root)), without_archives(oldTree));
}

// Side files never follow links: a dangling link at a side file's name is replaced, not
// written through.
TEST_F(UpdateSafetyTest, SideFilesNeverFollowLinks)
{
    reference();
    // Links at the archives' names are replaced by the downloads, never followed.
    {
        auto in = install();
        for (const char *side : {"qrl.gz", "tool.gz"})
            ASSERT_TRUE(QFile::link(in->outside + "/" + side, in->root + "/" + side));
        write_file(in->dir.path() + "/target", "not yours");
        ASSERT_TRUE(QFile::link(in->dir.path() + "/target", in->root + "/version.ini.gz"));
        FakeHost host;
        prepare(&host);
        run(in->root, &host);
        EXPECT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"))
            << host.events.join("\n").toStdString();
        EXPECT_EQ(tree(in->root), newTree);
        EXPECT_TRUE(QDir(in->outside).isEmpty());
        EXPECT_EQ(read_file(in->dir.path() + "/target"), "not yours");
    }
    // Anything at a new file's name is someone else's, as at a saved file's name: the update is
    // refused before the download, and it stays.
    for (const char *kind : {"link", "file", "fifo"}) {
        auto in = install();
        const QString side = in->root + "/tool.1";
        if (kind == std::string("link"))
            ASSERT_TRUE(QFile::link(in->outside + "/tool.1", side));
        else if (kind == std::string("file"))
            write_file(side, "the user's");
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(side).constData(), 0600), 0);
        const Tree before = tree(in->root);
        FakeHost host;
        prepare(&host);
        run(in->root, &host);
        EXPECT_EQ(host.events, (QStringList{"error Error: Can't save file \"tool\", \"tool.1\" is in "
                                            "the way",
                                            "start " + in->root + "/qrl in " + in->root}))
            << kind;
        EXPECT_EQ(tree(in->root), before) << kind;
        EXPECT_TRUE(QDir(in->outside).isEmpty()) << kind;
    }
}

TEST_F(UpdateSafetyTest, TargetsThatCantBeReplacedAreRefusedBeforeTheDownload)
{
    reference();
    struct Case {
        const char *what;
        std::function<void(const QString &root)> setUp;
        const char *message;
    } cases[] = {
        {"folder", [](const QString &root) { write_file(root + "/tool/inside", "kept"); },
         "Can't save file, have a directory: tool"},
        {"saved name taken", [](const QString &root) { write_file(root + "/qrl.2", "mine"); },
         "Can't save file \"qrl\", \"qrl.2\" is in the way"},
        {"saved name of a new file taken",
         [](const QString &root) { write_file(root + "/lib/new.so.2", "mine"); },
         "Can't save file \"lib/new.so\", \"lib/new.so.2\" is in the way"},
        {"folder at a new file's name",
         [](const QString &root) { write_file(root + "/tool.1/inside", "kept"); },
         "Can't save file \"tool\", \"tool.1\" is in the way"},
        {"folder at the launcher's new copy",
         [](const QString &root) { QDir().mkpath(root + "/launcher.1"); },
         "Can't save file \"launcher\", \"launcher.1\" is in the way"},
    };
    for (const Case &c : cases) {
        auto in = install();
        c.setUp(in->root);
        const Tree before = tree(in->root);
        const int requests = server->requests().size();
        FakeHost host;
        prepare(&host);
        run(in->root, &host);
        EXPECT_EQ(host.events, (QStringList{QString("error Error: ") + c.message,
                                            "start " + in->root + "/qrl in " + in->root}))
            << c.what;
        EXPECT_EQ(tree(in->root), before) << c.what;
        EXPECT_EQ(server->requests().size(), requests + 4) << c.what;  // no archive
    }
}

// A failed chmod of a new file fails its step, rolled back; the update doesn't claim success.
TEST_F(UpdateSafetyTest, FailedModeChangeRollsBack)
{
    reference();
    const int chmod = operations.indexOf(QRegExp("chmod .*/qrl\\.1"));
    ASSERT_GE(chmod, 0);
    auto in = install();
    FakeHost host;
    prepare(&host);
    {
        FaultPlan plan(FaultPlan::FAIL_ONCE, chmod, EIO);
        run(in->root, &host);
    }
    EXPECT_EQ(host.events, (QStringList{"offer", "download",
                                        "error Error: Can't set permissions of file \"qrl.1\"",
                                        "start " + in->root + "/qrl in " + in->root}));
    EXPECT_EQ(without_archives(tree(in->root)), without_archives(oldTree));
    EXPECT_FALSE(host.settings.contains("last_checked_version"));
}

// A failure while unpacking removes the archives, and with them the folders that the update
// made for its new files; folders that were there before stay.
TEST_F(UpdateSafetyTest, FoldersMadeForNewFilesGoWhenTheUpdateRollsBack)
{
    reference();
    release.files[1].path = "lib/deeper/new.so";
    release.files << Release::File{"share/doc.txt", "doc"};
    // The tool's CRC in the list is wrong, so the unpacking pass fails at its last entries.
    QList<QByteArray> lines = release.filesList().split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith("tool;")) {
            QList<QByteArray> fields = line.split(';');
            fields[2] = QByteArray::number(fields[2].toUInt() ^ 1);
            line = fields.join(';');
        }
    }
    release.overrides["/updates/files"] = FakeHttpServer::ok(lines.join('\n'));
    auto in = install();
    QDir().mkpath(in->root + "/share");
    const Tree before = tree(in->root);
    FakeHost host;
    prepare(&host);
    run(in->root, &host);
    ASSERT_EQ(host.events.size(), 4) << host.events.join("\n").toStdString();
    EXPECT_EQ(host.events[2], "error Error: Crc32 of received file \"tool.1\" mismatch");
    EXPECT_EQ(tree(in->root), before);
}

// The "deleted" list never removes the programs, a file of the release or the journal.
TEST_F(UpdateSafetyTest, DeletedListSparesTheProgramsAndTheFilesOfTheRelease)
{
    reference();
    release.deleted = "launcher\nqrl\ndata.txt\ntool\nlib/new.so\nlib\\new.so\nobsolete.txt\n"
                      "update.journal\nold.txt\ninstall.ini\n";
    auto in = install();
    write_file(in->root + "/obsolete.txt", "x");
    FakeHost host;
    prepare(&host);
    run(in->root, &host);
    EXPECT_EQ(tree(in->root), newTree);
}

// A "deleted" list that reaches the programs through a folder link (one back to the program
// folder, "self", and one from a subfolder up to it, "share/top") removes none of them, nor the
// update's own files, nor the release's new files, nor a hard link of the running launcher;
// the update goes through. The same where flock fails and the lock file stands in the folder.
TEST_F(UpdateSafetyTest, DeletedListThroughAFolderLinkSparesTheProgram)
{
    reference();
    QByteArray deleted = "old.txt\nlauncher-link\n";
    for (const char *link : {"self/", "share/top/", "self/share/top/self/"}) {
        for (const char *name : {"launcher", "launcher.1", "qrl", "update.journal", "update.lock",
                                 "install.ini", "version.ini", "tool", "lib/new.so"})
            deleted += QByteArray(link) + name + '\n';
    }
    release.deleted = deleted;
    for (const bool flockFails : {false, true}) {
        const std::string what = flockFails ? "lock file" : "folder lock";
        auto in = install();
        ASSERT_TRUE(QFile::link(".", in->root + "/self"));
        QDir().mkpath(in->root + "/share");
        ASSERT_TRUE(QFile::link("..", in->root + "/share/top"));
        ASSERT_EQ(::link(QFile::encodeName(in->root + "/launcher").constData(),
                         QFile::encodeName(in->root + "/launcher-link").constData()),
                  0);
        FakeHost host;
        prepare(&host);
        {
            FaultPlan plan([flockFails](int, const QString &operation) {
                return flockFails && operation.startsWith("lock ") ? ENOLCK : 0;
            });
            run(in->root, &host);
        }
        EXPECT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"))
            << what << host.events.join("\n").toStdString();
        Tree expected = newTree;
        expected["self"] = tree(in->root).at("self");
        expected["share"] = "folder";
        expected["share/top"] = tree(in->root).at("share/top");
        expected["launcher-link"] = "old launcher mode 644";
        EXPECT_EQ(tree(in->root), expected) << what << "\n" << describe(tree(in->root));
    }
}

// A "files" list that reaches a protected file under another name, or one file under two names,
// through a folder link, is refused whole before anything is fetched; a file of the release
// named through a link to a folder inside is installed where the link leads.
TEST_F(UpdateSafetyTest, FilesListThroughAFolderLinkCantReachTheProgram)
{
    reference();
    const Release original = release;
    struct Case {
        const char *what;
        const char *from;  // a file of the release, renamed
        const char *to;
        bool refused;
    } cases[] = {
        {"the running launcher", "launcher", "self/launcher", true},
        {"the journal", "tool", "share/top/update.journal", true},
        {"the install record", "tool", "self/install.ini", true},
        {"the lock file", "tool", "self/update.lock", true},
        {"qrl", "qrl", "share/top/qrl", true},
        {"one file twice", "data.txt", "self/tool", true},
        {"a file of the release", "tool", "self/tool", false},
    };
    for (const Case &c : cases) {
        {
            std::lock_guard<std::mutex> lock(releaseMutex);
            release = original;
            for (Release::File &file : release.files) {
                if (file.path == c.from) {
                    if (QString(c.from) == "data.txt")
                        file.content = "#!/bin/sh\necho tool\n";
                    file.path = c.to;
                }
            }
        }
        auto in = install();
        ASSERT_TRUE(QFile::link(".", in->root + "/self"));
        QDir().mkpath(in->root + "/share");
        ASSERT_TRUE(QFile::link("..", in->root + "/share/top"));
        const Tree before = tree(in->root);
        const int requests = server->requests().size();
        FakeHost host;
        prepare(&host);
        run(in->root, &host);
        if (!c.refused) {
            Tree expected = newTree;
            for (const char *link : {"self", "share", "share/top"})
                expected[link] = before.at(link);
            EXPECT_EQ(tree(in->root), expected) << c.what << "\n" << describe(tree(in->root));
            continue;
        }
        EXPECT_EQ(host.events, QStringList{"start " + in->root + "/qrl in " + in->root}) << c.what;
        EXPECT_EQ(tree(in->root), before) << c.what;
        const QList<QByteArray> sent = server->requests().mid(requests);
        ASSERT_EQ(sent.size(), 5) << c.what;  // the version answer, the lists, the report
        EXPECT_TRUE(sent.last().endsWith("message=Can't%20parse%20received%20%22files%22%20file"))
            << c.what << sent.last().constData();
    }
    std::lock_guard<std::mutex> lock(releaseMutex);
    release = original;
}

// The install record is rewritten whole without a lock: nothing left behind by an earlier start
// (a lock that can't be removed, a temporary file) holds it up or keeps it old. A value that it
// lacks is added to its keys outside any section.
// The "deleted" list is bounded in lines: one line more than the bound refuses the update
// before anything is downloaded.
TEST_F(UpdateSafetyTest, DeletedListIsBoundedInLines)
{
    reference();
    UpdateLimits limits = shortLimits();
    limits.deletedLines = 4;
    for (const int lines : {4, 5}) {
        QByteArray deleted = "old.txt\n";
        for (int i = 1; i < lines; ++i)
            deleted += "gone" + QByteArray::number(i) + ".txt\n";
        {
            std::lock_guard<std::mutex> lock(releaseMutex);
            release.deleted = deleted;
        }
        auto in = install();
        FakeHost host;
        prepare(&host);
        const int requestsBefore = server->requests().size();
        run(in->root, &host, &limits);
        if (lines == limits.deletedLines) {
            EXPECT_EQ(tree(in->root), newTree) << lines;
            continue;
        }
        EXPECT_EQ(host.events, QStringList{"start " + in->root + "/qrl in " + in->root});
        EXPECT_EQ(tree(in->root), oldTree);
        const QByteArray last = server->requests().last();
        EXPECT_TRUE(last.startsWith("POST /write-error")) << last.constData();
        EXPECT_TRUE(QByteArray::fromPercentEncoding(last).contains(
            "message=Can't parse received \"deleted\" file"))
            << last.constData();
        EXPECT_EQ(server->requests().size(), requestsBefore + 5);  // no archive asked for
    }
}

// A journal of many megabytes is read whole: the next start undoes the swap that it describes.
// One beyond the bound is never taken for a journal cut short: it stays, and nothing is touched.
TEST_F(UpdateSafetyTest, BigJournalIsReadWholeOrRefused)
{
    auto in = install();
    write_file(in->root + "/lib/x.so", "old library");
    const Tree before = tree(in->root);
    UpdateJournal journal;
    const QByteArray newQrl = "#!/bin/sh\necho new\n";
    journal.entries = {{"qrl", true, true, newQrl.size(),
                        crc32_of(newQrl.constData(), size_t(newQrl.size()))},
                       {"lib/x.so", true, true, 3, 0}};
    for (int i = 0; i < 17; ++i)
        journal.deleted << QString(1 << 20, QLatin1Char('a' + i));
    journal.version = "1.1.0";
    const QString journalPath = in->root + "/" + UpdateJournal::fileName;
    // Killed after both old files were moved aside and the new qrl was put in place.
    ASSERT_TRUE(QFile::rename(in->root + "/qrl", in->root + "/qrl.2"));
    ASSERT_TRUE(QFile::rename(in->root + "/lib/x.so", in->root + "/lib/x.so.2"));
    write_file(in->root + "/qrl", newQrl);
    write_file(journalPath, journal.format());
    ASSERT_GT(QFileInfo(journalPath).size(), 17 << 20);
    FakeHost host;
    EXPECT_TRUE(recover(in->root, &host)) << host.events.join("\n").toStdString();
    EXPECT_TRUE(host.events.isEmpty()) << host.events.join("\n").toStdString();
    EXPECT_EQ(tree(in->root), before);

    // One byte beyond the bound (the rest of the file a run of zero bytes).
    write_file(journalPath, "qrl update journal 1\nfile 1 1 3 0 qrl\n");
    ASSERT_TRUE(QFile::resize(journalPath, UpdateJournal::maxBytes + 1));
    ASSERT_TRUE(QFile::rename(in->root + "/qrl", in->root + "/qrl.2"));
    FakeHost next;
    EXPECT_FALSE(recover(in->root, &next));
    EXPECT_EQ(next.events, QStringList{"error Error: Can't read file \"update.journal\""});
    EXPECT_EQ(QFileInfo(journalPath).size(), UpdateJournal::maxBytes + 1);
    EXPECT_TRUE(QFile::exists(in->root + "/qrl.2"));
    EXPECT_FALSE(QFile::exists(in->root + "/qrl"));
}

// An archive must come within its deadline, which grows with its listed size: a server that
// trickles the body byte by byte, or the head line by line, ends in a failure, not a wait of
// hours.
TEST_F(UpdateSafetyTest, TrickledDownloadsEndInAFailure)
{
    reference();
    const QByteArray archive = release.archive(release.files[0]);
    Reply body;
    body.pieces << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(archive.size())
                       + "\r\n\r\n";
    body.trickle = archive;
    body.pauseMs = 100;
    Reply head;
    head.pieces << "HTTP/1.1 200 OK\r\n";
    head.trickle = "X-Wait: a\r\n";
    head.pauseMs = 20;
    UpdateLimits limits = shortLimits();
    limits.downloadGraceMs = 1000;
    limits.downloadMinBytesPerSecond = qint64(1) << 30;
    for (const Reply &reply : {body, head}) {
        auto in = install();
        {
            std::lock_guard<std::mutex> lock(releaseMutex);
            release.overrides["/updates/qrl.gz"] = reply;
        }
        FakeHost host;
        prepare(&host);
        run(in->root, &host, &limits);
        EXPECT_EQ(host.events, (QStringList{"offer", "download",
                                            "error Error: Can't download file: qrl.gz",
                                            "start " + in->root + "/qrl in " + in->root}));
        EXPECT_EQ(without_archives(tree(in->root)), without_archives(oldTree));
    }
    std::lock_guard<std::mutex> lock(releaseMutex);
    release.overrides.clear();
}

// An install record that can't be written is reported and tried once more by the next start
// (which writes it when the fault has passed); the journal that stays for that never makes a
// later start carry out the "deleted" list again over what the user has made since.
TEST_F(UpdateSafetyTest, RecordThatCantBeWrittenIsTriedOnceMoreByTheNextStart)
{
    reference();
    for (const bool faultPasses : {true, false}) {
        auto in = install();
        write_file(in->root + "/install.ini.tmp/inside", "a folder in the way");
        FakeHost host;
        prepare(&host);
        run(in->root, &host);
        EXPECT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"));
        EXPECT_EQ(tree(in->root).at("install.ini"), oldTree.at("install.ini"));
        EXPECT_EQ(host.settings.value("last_checked_version").toString(), "1.1.0");
        const QByteArray last = server->requests().last();
        EXPECT_TRUE(QByteArray::fromPercentEncoding(last).contains("Can't set DisplayVersion value"))
            << last.constData();
        UpdateJournal journal;
        ASSERT_TRUE(UpdateJournal::parse(read_file(in->root + "/" + UpdateJournal::fileName),
                                         &journal));
        EXPECT_TRUE(journal.deleted.isEmpty());
        EXPECT_TRUE(journal.version.isEmpty());
        EXPECT_EQ(journal.record, "1.1.0");

        write_file(in->root + "/old.txt", "the user's new file");
        if (faultPasses)
            QDir(in->root + "/install.ini.tmp").removeRecursively();
        FakeHost next;
        EXPECT_TRUE(recover(in->root, &next));
        EXPECT_EQ(read_file(in->root + "/old.txt"), "the user's new file");
        EXPECT_FALSE(QFile::exists(in->root + "/" + UpdateJournal::fileName)) << faultPasses;
        EXPECT_EQ(tree(in->root).at("install.ini"),
                  (faultPasses ? newTree : oldTree).at("install.ini"));
    }
}

// What is recorded as installed is what the release's version.ini says, not the version that
// the server named: a later release of that version is still offered.
TEST_F(UpdateSafetyTest, RecordedVersionIsTheOneInstalled)
{
    reference();
    auto in = install();
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        release.version = "1.2.0";  // the lists are still those of 1.1.0
    }
    FakeHost host;
    prepare(&host);
    run(in->root, &host);
    EXPECT_EQ(tree(in->root), newTree);
    EXPECT_EQ(host.settings.value("last_checked_version").toString(), "1.1.0");
    std::lock_guard<std::mutex> lock(releaseMutex);
    release.version = "1.1.0";
}

// A release folder that is a link to a folder inside the program directory is updated
// through the link, which stays.
TEST_F(UpdateSafetyTest, LinkToAFolderInsideIsFollowed)
{
    reference();
    auto in = install();
    QDir().mkpath(in->root + "/lib-real");
    ASSERT_TRUE(QFile::link("lib-real", in->root + "/lib"));
    FakeHost host;
    prepare(&host);
    run(in->root, &host);
    EXPECT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"))
        << host.events.join("\n").toStdString();
    EXPECT_EQ(QFileInfo(in->root + "/lib").symLinkTarget(),
              QFileInfo(in->root + "/lib-real").canonicalFilePath());
    EXPECT_EQ(read_file(in->root + "/lib-real/new.so"), QByteArray(70000, 'L'));
    EXPECT_FALSE(QFile::exists(in->root + "/lib-real/new.so.gz"));
    // The files below the link count as installed: the next check finds nothing to fetch.
    LocalFileMap local;
    ASSERT_TRUE(scan_program_directory(in->root, &local));
    EXPECT_TRUE(local.contains("lib/new.so"));
}

// A file at the journal's name that is no journal is someone else's, and so is a journal in a
// form that this launcher doesn't write (entries without size and CRC-32): it stays, nothing is
// recovered from it, and the update that would need the name is refused before anything is
// offered, with a message that names what to remove. One cut short while it was written is the
// launcher's.
TEST_F(UpdateSafetyTest, FileAtTheJournalsNameThatIsNoJournalStays)
{
    reference();
    const QString name = UpdateJournal::fileName;
    for (const QByteArray &text :
         {QByteArray("my notes\n"), QByteArray("qrl upd"),
          QByteArray("qrl update journal 1\nentry 1 1 notes.txt\ndelete old.txt\n"
                     "version 1.1.0\nend\nplaced\n")}) {
        auto in = install();
        write_file(in->root + "/" + name, text);
        FakeHost host;
        prepare(&host);
        run(in->root, &host);
        if (text == "qrl upd") {
            EXPECT_EQ(tree(in->root), newTree);
            continue;
        }
        EXPECT_EQ(read_file(in->root + "/" + name), text);
        Tree expected = oldTree;
        expected[name.toStdString()] = tree(in->root).at(name.toStdString());
        EXPECT_EQ(tree(in->root), expected);
        EXPECT_EQ(host.events,
                  (QStringList{"error Error: Can't write file \"update.journal\"\n\n\"" + in->root
                                   + "/update.journal\" is not an update journal of this program. "
                                     "Remove it to let the program be updated.",
                               "start " + in->root + "/qrl in " + in->root}));
    }
}

TEST_F(UpdateSafetyTest, LeftoversBesideTheInstallRecordDontHoldItUp)
{
    reference();
    auto in = install();
    write_file(in->root + "/install.ini", "DisplayVersion=1.0.5\n[Other]\nDisplayName=other\n");
    write_file(in->root + "/install.ini.lock/inside", "x");
    write_file(in->root + "/install.ini.tmp", "half written");
    FakeHost host;
    prepare(&host);
    run(in->root, &host);
    EXPECT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"));
    EXPECT_FALSE(server->requests().last().startsWith("POST /write-error"));
    Tree expected = newTree;
    expected["install.ini.lock"] = "folder";
    expected["install.ini.lock/inside"] = "x mode 644";
    expected["install.ini"] =
        "DisplayName=Quadrel v1.1.0\nDisplayVersion=1.1.0\n[Other]\nDisplayName=other\n mode 644";
    EXPECT_EQ(tree(in->root), expected);
}

// Answers held in memory are capped, and the requests before the offer have one deadline:
// either way the step fails quickly and qrl starts, with the folder untouched.
TEST_F(UpdateSafetyTest, OversizedAndSlowAnswersEndInTheStartOfTheProgram)
{
    reference();
    const QByteArray huge = "HTTP/1.1 200 OK\r\nContent-Length: 2500000000\r\n\r\n";
    Reply endless;  // no length: the body would run until the server closes
    endless.pieces << "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    for (int i = 0; i < 40; ++i)
        endless.pieces << QByteArray(65536, 'x');
    endless.closeAfter = true;
    Reply trickle;  // one byte at a time without end, each well within the receive time-out
    trickle.pieces << "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    trickle.trickle = "V";
    trickle.pauseMs = 400;
    struct Case {
        const char *what;
        QByteArray path;
        Reply reply;
    } cases[] = {
        {"version answer of 2.5 GB", "/version_checker", FakeHttpServer::raw(huge + "Version: 9.9.9")},
        {"files list of 2.5 GB", "/updates/files", FakeHttpServer::raw(huge + "qrl;1;2;3;4\n")},
        {"endless files list", "/updates/files", endless},
        {"endless changelog", "/updates/changelog.txt", endless},
        {"chunked deleted list", "/updates/deleted",
         FakeHttpServer::chunked({QByteArray(600000, 'd'), QByteArray(600000, 'd')})},
        {"trickled version answer", "/version_checker", trickle},
        {"trickled files list", "/updates/files", trickle},
    };
    UpdateLimits limits = shortLimits();
    limits.textAnswerBytes = 1 << 20;
    limits.checkDeadlineMs = 1000;
    limits.reportDeadlineMs = 2000;
    for (const Case &c : cases) {
        auto in = install();
        release.overrides.clear();
        release.overrides[c.path] = c.reply;
        FakeHost host;
        prepare(&host);
        run(in->root, &host, &limits);
        EXPECT_EQ(host.events, QStringList{"start " + in->root + "/qrl in " + in->root}) << c.what;
        EXPECT_EQ(tree(in->root), oldTree) << c.what;
    }
}

// A download is held to the archive size of the list: a longer body fails before more than
// that is written, and so does a Content-Length that differs.
TEST_F(UpdateSafetyTest, DownloadsAreHeldToTheListedSize)
{
    reference();
    const QByteArray archive = release.archive(release.files[0]);
    Reply unsized;
    unsized.pieces << "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + archive;
    for (int i = 0; i < 40; ++i)
        unsized.pieces << QByteArray(65536, 'z');
    unsized.closeAfter = true;
    struct Case {
        const char *what;
        Reply reply;
    } cases[] = {
        {"longer Content-Length",
         FakeHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Length: 400000000\r\n\r\n" + archive)},
        {"shorter Content-Length", FakeHttpServer::ok(archive.left(archive.size() - 1))},
        {"body without length", unsized},
        {"chunked body", FakeHttpServer::chunked(QList<QByteArray>() << archive << archive)},
    };
    for (const Case &c : cases) {
        auto in = install();
        release.overrides.clear();
        release.overrides["/updates/qrl.gz"] = c.reply;
        FakeHost host;
        prepare(&host);
        FaultPlan plan;
        run(in->root, &host);
        EXPECT_EQ(host.events, (QStringList{"offer", "download",
                                            "error Error: Can't download file: qrl.gz",
                                            "start " + in->root + "/qrl in " + in->root}))
            << c.what;
        EXPECT_EQ(tree(in->root), oldTree) << c.what;
        EXPECT_LE(plan.log().filter("write ").size(), 1) << c.what;
    }
}

// Removals failing for good from the "deleted" list on (a file system that refuses unlink): the
// update still ends, the install record is written and qrl starts; the journal stays, without
// the list, and the next start that can remove files removes it.
TEST_F(UpdateSafetyTest, UnlinkFailingForGoodStillEndsTheUpdate)
{
    reference();
    const int dropOld = operations.indexOf(QRegExp("unlink .*/old\\.txt"));
    ASSERT_GT(dropOld, 0);
    auto in = install();
    FakeHost host;
    prepare(&host);
    {
        FaultPlan plan([dropOld](int index, const QString &operation) {
            return index >= dropOld && operation.startsWith("unlink ") ? EPERM : 0;
        });
        run(in->root, &host);
    }
    // The journal that can't be removed is named once; the update itself is done.
    EXPECT_EQ(host.events, (QStringList{"offer", "download",
                                        "error Error: Can't remove file \"update.journal\"",
                                        "info Update Quadrel: Program successfully updated",
                                        "start " + in->root + "/qrl in " + in->root}));
    Tree expected = newTree;
    expected["old.txt"] = "dropped by the release mode 644";
    expected[UpdateJournal::fileName] = tree(in->root).at(UpdateJournal::fileName);
    EXPECT_EQ(tree(in->root), expected);

    // The journal left holds no "deleted" list: the next start removes what it names and never
    // tries the list again.
    FakeHost next;
    EXPECT_TRUE(recover(in->root, &next));
    EXPECT_TRUE(next.events.isEmpty()) << next.events.join("\n").toStdString();
    expected.erase(UpdateJournal::fileName);
    EXPECT_EQ(tree(in->root), expected);
}

// Stopped anywhere after every new file is in place, the next start does the rest of the
// clean-up: the "deleted" list, the version settings and the install record, then the journal.
TEST_F(UpdateSafetyTest, KilledAfterTheSwapTheNextStartFinishesTheCleanUp)
{
    reference();
    const int placed = operations.lastIndexOf(QRegExp("open .*/update\\.journal"));
    ASSERT_GT(placed, 0);
    int cases = 0;
    for (int i = placed + 3; i < operations.size(); ++i) {
        const std::string what = "killed before " + operations[i].toStdString() + " (#"
                                 + std::to_string(i) + ")";
        auto in = install();
        FakeHost host;
        prepare(&host);
        {
            FaultPlan plan(FaultPlan::KILL, i);
            EXPECT_THROW(run(in->root, &host), SimulatedKill) << what;
        }
        FakeHost next;
        EXPECT_TRUE(recover(in->root, &next)) << what;
        EXPECT_EQ(next.settings.value("last_checked_version").toString(), "1.1.0") << what;
        EXPECT_EQ(tree(in->root), newTree) << what << "\n" << describe(tree(in->root));
        ++cases;
    }
    EXPECT_GT(cases, 5);
}

// The journal's "placed" line that can't be made durable: taken back, the update is undone at
// once; when even that fails, nothing is undone (the journal may say either) and the next start
// settles it. A rollback never runs against a journal that says "placed".
TEST_F(UpdateSafetyTest, PlacedLineThatCantBeWrittenIsTakenBackOrLeftToTheNextStart)
{
    reference();
    const int placedSync = operations.lastIndexOf(QRegExp("sync .*/update\\.journal"));
    ASSERT_GT(placedSync, 0);
    const QString failure = "error Error: Can't write file \"update.journal\"";
    struct Case {
        const char *what;
        std::function<int(int, const QString &)> decide;
        QString message;
        bool endsNew;
    } cases[] = {
        {"sync fails once",
         [placedSync](int index, const QString &) { return index == placedSync ? EIO : 0; },
         failure, false},
        // The rollback that follows can't restore the first file it tries.
        {"sync and a rename of the rollback fail",
         [placedSync](int index, const QString &operation) {
             return index == placedSync
                            || (index > placedSync && operation.startsWith("rename ")
                                && operation.endsWith("/version.ini.2"))
                        ? EIO
                        : 0;
         },
         failure + "\n\nCan't restore \"version.ini\". It will be restored at the next start.",
         false},
        {"everything fails from the sync on",
         [placedSync](int index, const QString &) { return index >= placedSync ? EROFS : 0; },
         failure + "\n\nThe update will be finished or undone at the next start.", true},
    };
    for (const Case &c : cases) {
        auto in = install();
        FakeHost host;
        prepare(&host);
        {
            FaultPlan plan(c.decide);
            run(in->root, &host);
        }
        EXPECT_EQ(host.events, (QStringList{"offer", "download", c.message,
                                            "start " + in->root + "/qrl in " + in->root}))
            << c.what;
        FakeHost next;
        EXPECT_TRUE(recover(in->root, &next)) << c.what;
        const Tree now = tree(in->root);
        if (c.endsNew)
            EXPECT_EQ(now, newTree) << c.what;
        else
            EXPECT_EQ(without_archives(now), without_archives(oldTree)) << c.what;
    }
}

// Single failures whose message must name what failed, and after which the old file stays.
TEST_F(UpdateSafetyTest, FailuresNameWhatFailedAndKeepTheOldFiles)
{
    reference();
    struct Case {
        const char *what;
        QRegExp operation;
        QString message;
    } cases[] = {
        {"flush of a new file", QRegExp("sync .*/qrl\\.1"),
         "Can't decompress file \"qrl.gz\""},
        {"flush of a folder's renames", QRegExp("sync .*/Quadrel/lib"),
         "Can't write folder \"%1/lib\""},
    };
    for (const Case &c : cases) {
        const int at = operations.indexOf(c.operation);
        ASSERT_GT(at, 0) << c.what;
        auto in = install();
        FakeHost host;
        prepare(&host);
        {
            FaultPlan plan(FaultPlan::FAIL_ONCE, at, EIO);
            run(in->root, &host);
        }
        EXPECT_EQ(host.events, (QStringList{"offer", "download",
                                            "error Error: " + c.message.arg(in->root),
                                            "start " + in->root + "/qrl in " + in->root}))
            << c.what;
        EXPECT_EQ(without_archives(tree(in->root)), without_archives(oldTree)) << c.what;
    }
}

// Exactly the space needed passes without a question; one byte less asks, and Cancel stops the
// update before anything is fetched.
TEST_F(UpdateSafetyTest, FreeSpaceOfExactlyTheNeedPasses)
{
    reference();
    qint64 needed = 0;
    for (const Release::File &f : release.files) {
        if (f.path != "data.txt")
            needed += release.archive(f).size() + f.content.size();
    }
    for (const qint64 free : {needed, needed - 1}) {
        auto in = install();
        FakeHost host;
        prepare(&host);
        host.freeBytes = {free};
        run(in->root, &host);
        if (free == needed) {
            EXPECT_EQ(host.events[1], "download");
            EXPECT_EQ(tree(in->root), newTree);
        } else {
            EXPECT_EQ(host.events,
                      (QStringList{"offer",
                                   "retry Update Quadrel: There is not enough space on drive "
                                   "/mnt/apps to complete operation. Please clear up 1 KB and "
                                   "press \"Retry\" button.",
                                   "start " + in->root + "/qrl in " + in->root}));
            EXPECT_EQ(tree(in->root), oldTree);
        }
    }
}

// The changelog is only shown: the offer gets its head, cut at a line's end, or in a single
// long line before a character that would be cut in two.
TEST_F(UpdateSafetyTest, OfferShowsOnlyTheHeadOfAHugeChangelog)
{
    reference();
    QByteArray lines;
    for (int i = 0; lines.size() < (3 << 20); ++i)
        lines += "Fix number " + QByteArray::number(i) + "\n";
    const QByteArray oneLine = QString(2 << 20, QChar(0xe4)).toUtf8() + "x";  // two bytes each
    for (const QByteArray &changelog : {lines, oneLine}) {
        release.changelog = changelog;
        auto in = install();
        FakeHost host;
        prepare(&host);
        host.acceptOffer = false;
        run(in->root, &host);
        ASSERT_EQ(host.offers.size(), 1);
        const QByteArray shown = host.offers[0].changelog.toUtf8();
        EXPECT_GT(shown.size(), 60000);
        EXPECT_LE(shown.size(), 65536);
        EXPECT_TRUE(changelog.startsWith(shown));
        EXPECT_TRUE(shown.endsWith(changelog == lines ? "\n" : "\xc3\xa4"));
    }
}

// A "files" list whose path holds a NUL or a carriage return is refused whole, as any other bad
// path: a NUL would cut the name short and make the entry another file.
TEST_F(UpdateSafetyTest, FilesListWithControlCharactersInAPathIsRefused)
{
    reference();
    for (const QByteArray &path : {QByteArray("qrl\0.new", 8), QByteArray("tool\r")}) {
        QByteArray list = release.filesList();
        list.replace("tool;", path + ';');
        release.overrides["/updates/files"] = FakeHttpServer::ok(list);
        auto in = install();
        FakeHost host;
        prepare(&host);
        run(in->root, &host);
        EXPECT_EQ(host.events, QStringList{"start " + in->root + "/qrl in " + in->root});
        EXPECT_TRUE(server->requests().last().contains(
            "message=Can't%20parse%20received%20%22files%22%20file"));
        EXPECT_EQ(tree(in->root), oldTree);
    }
}

// The journal reads back what was written; a journal cut short is incomplete (nothing was
// touched yet), and "placed" counts only after a whole journal.
TEST(UpdateJournalText, ReadsBackAndTellsAJournalCutShort)
{
    UpdateJournal journal;
    journal.createdDirs = QStringList{"lib", "lib/deeper"};
    journal.entries = {{"qrl", true, true, 20, 0xffffffffu}, {"lib/deeper/new so", false, true, 0, 7},
                       {"launcher", false, false}};
    journal.deleted = QStringList{"old.txt", "sub/gone so"};
    journal.version = "1.1.0";
    const QByteArray text = journal.format();
    UpdateJournal read;
    ASSERT_TRUE(UpdateJournal::parse(text, &read));
    EXPECT_TRUE(read.complete);
    EXPECT_FALSE(read.placed);
    EXPECT_EQ(read.createdDirs, journal.createdDirs);
    EXPECT_EQ(read.deleted, journal.deleted);
    EXPECT_EQ(read.version, journal.version);
    ASSERT_EQ(read.entries.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.entries[i].path, journal.entries[i].path);
        EXPECT_EQ(read.entries[i].hasOld, journal.entries[i].hasOld);
        EXPECT_EQ(read.entries[i].swapped, journal.entries[i].swapped);
        EXPECT_EQ(read.entries[i].size, journal.entries[i].size);
        EXPECT_EQ(read.entries[i].crc32, journal.entries[i].crc32);
    }
    ASSERT_TRUE(UpdateJournal::parse(text + UpdateJournal::placedLine(), &read));
    EXPECT_TRUE(read.placed);

    // Every cut before the final "end\n" leaves an incomplete journal.
    for (int cut = text.indexOf('\n') + 1; cut < text.size(); ++cut) {
        ASSERT_TRUE(UpdateJournal::parse(text.left(cut), &read))
            << cut;
        EXPECT_FALSE(read.complete) << cut;
        EXPECT_FALSE(read.placed) << cut;
    }
    EXPECT_FALSE(UpdateJournal::parse("qrl update journal 1\nplaced\n", &read) && read.placed);
    EXPECT_FALSE(UpdateJournal::parse("something else\n", &read));
    EXPECT_FALSE(UpdateJournal::parse("qrl update journal 1\nentry 2 1 x\n", &read));
    // Only the form that this launcher writes: an entry without size and CRC-32 is none.
    EXPECT_FALSE(UpdateJournal::parse("qrl update journal 1\nentry 1 1 x\nend\n", &read));
    journal.record = "1.1.0";
    ASSERT_TRUE(UpdateJournal::parse(journal.format(), &read));
    EXPECT_EQ(read.record, "1.1.0");
    EXPECT_FALSE(UpdateJournal::parse("qrl update journal 1\nfile 1 1 -1 0 x\n", &read));
    EXPECT_FALSE(UpdateJournal::parse("qrl update journal 1\nfile 1 1 10 x\n", &read));
    // Any start of the first line, the empty text included, is a journal cut short; nothing
    // else is one.
    for (int cut = 0; cut <= text.size(); ++cut)
        EXPECT_TRUE(UpdateJournal::isJournal(text.left(cut))) << cut;
    EXPECT_FALSE(UpdateJournal::isJournal("qrl update journal 2\n"));
    EXPECT_FALSE(UpdateJournal::isJournal("my notes\n"));
}

// A journal left by an update stopped half-way, after which the program was installed anew by
// hand: the next start puts back no saved file over a file that is not the update's new one,
// and removes none.
TEST_F(UpdateSafetyTest, StaleJournalLeavesAFreshInstallAlone)
{
    auto in = install();
    const QByteArray newQrl = "#!/bin/sh\necho new\n";
    const QByteArray newTool = "#!/bin/sh\necho tool\n";
    UpdateJournal journal;
    journal.entries = {{"qrl", true, true, newQrl.size(), crc32_of(newQrl.constData(), size_t(newQrl.size()))},
                       {"tool", false, true, newTool.size(), crc32_of(newTool.constData(), size_t(newTool.size()))}};
    journal.version = "1.1.0";
    ASSERT_TRUE(QFile::rename(in->root + "/qrl", in->root + "/qrl.2"));
    write_file(in->root + "/" + UpdateJournal::fileName, journal.format());
    // Installed anew: qrl and tool are the installer's, not the update's.
    write_file(in->root + "/qrl", "#!/bin/sh\necho reinstalled\n");
    write_file(in->root + "/tool", "#!/bin/sh\necho reinstalled tool\n");
    FakeHost host;
    EXPECT_TRUE(recover(in->root, &host)) << host.events.join("\n").toStdString();
    EXPECT_EQ(read_file(in->root + "/qrl"), "#!/bin/sh\necho reinstalled\n");
    EXPECT_EQ(read_file(in->root + "/tool"), "#!/bin/sh\necho reinstalled tool\n");
    EXPECT_FALSE(QFile::exists(in->root + "/" + UpdateJournal::fileName));
    // The old qrl that the update had saved is its own, and goes with the journal.
    EXPECT_FALSE(QFile::exists(in->root + "/qrl.2"));

    // The same journal over the update's own new qrl, the tool not yet in place, is undone as
    // always.
    write_file(in->root + "/" + UpdateJournal::fileName, journal.format());
    ASSERT_TRUE(QFile::rename(in->root + "/qrl", in->root + "/qrl.2"));
    write_file(in->root + "/qrl", newQrl);
    QFile::remove(in->root + "/tool");
    EXPECT_TRUE(recover(in->root, &host));
    EXPECT_EQ(read_file(in->root + "/qrl"), "#!/bin/sh\necho reinstalled\n");
    EXPECT_FALSE(QFile::exists(in->root + "/tool"));
    EXPECT_FALSE(QFile::exists(in->root + "/qrl.2"));

    // With every target holding its new file, the update is finished, not undone.
    write_file(in->root + "/" + UpdateJournal::fileName, journal.format());
    ASSERT_TRUE(QFile::rename(in->root + "/qrl", in->root + "/qrl.2"));
    write_file(in->root + "/qrl", newQrl);
    write_file(in->root + "/tool", newTool);
    EXPECT_TRUE(recover(in->root, &host));
    EXPECT_EQ(read_file(in->root + "/qrl"), newQrl);
    EXPECT_EQ(read_file(in->root + "/tool"), newTool);
    EXPECT_FALSE(QFile::exists(in->root + "/qrl.2"));
    EXPECT_FALSE(QFile::exists(in->root + "/" + UpdateJournal::fileName));
    EXPECT_EQ(host.settings.value("last_checked_version").toString(), "1.1.0");
}

// Where the folder's own lock fails with anything but "busy" (ENOLCK, as on a network mount
// without a lock service), a lock file stands in for it, with the rules of FolderLock. Here the
// update flow around it, with a journal of an update stopped half-way in the folder (put right
// only under a lock): a lock file whose holder is gone is taken over and the update goes
// through; one whose holder may be at work is waited for, the window naming it, until it goes
// or the user starts the program or cancels; without a journal the program starts at once,
// with a word; what is no lock file is named, and nothing in the folder is touched; and a full
// disk keeps no launcher from the lock.
TEST_F(UpdateSafetyTest, FlockFailingFallsBackToALockFile)
{
    reference();
    const QString lockName = FolderLock::fileName;
    char hostName[256] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
    const QByteArray thisHost(hostName);
    // A process id that runs no process: a child that has ended and been waited for.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    enum Answer { NONE, START, CANCEL, RELEASE };
    enum Outcome { UPDATED, RECOVERED, UNTOUCHED };
    const QByteArray foreign = "77 other.invalid b 5 0\n";
    struct Case {
        const char *what;
        QByteArray lockText;   // the lock file found in the folder; none when empty
        bool folderAtLock;     // a folder stands at the lock file's name
        bool journal;          // an update stopped half-way is in the folder
        int faultErrno;        // the lock file can't be made (EACCES), or written (ENOSPC)
        Answer answer;         // in the third round of a wait: the user's, or the holder goes
        Outcome outcome;
        QStringList events;    // each compared up to the length given; <root> stands for the folder
    } cases[] = {
        {"no lock file", "", false, true, 0, NONE, UPDATED, {}},
        {"stale lock file", QByteArray::number(child) + ' ' + thisHost + '\n', false, true, 0, NONE,
         UPDATED, {}},
        {"full disk", "", false, true, ENOSPC, NONE, UPDATED, {}},
        {"another host's, which goes during the wait", foreign, false, true, 0, RELEASE, RECOVERED,
         {"wait: \"<root>/update.lock\" (process 77 on host other.invalid, since ",
          "start <root>/qrl in <root>"}},
        {"another host's, half replaced: no start now", foreign, false, true, 0, START, UNTOUCHED,
         {"wait: \"<root>/update.lock\" (process 77 on host other.invalid, since ",
          "wait: no start now"}},
        {"another host's, the user cancels", foreign, false, true, 0, CANCEL, UNTOUCHED,
         {"wait: \"<root>/update.lock\" (process 77 on host other.invalid, since "}},
        {"another host's, no swap under way", foreign, false, false, 0, NONE, UNTOUCHED,
         {"start <root>/qrl in <root>",
          "info Update Quadrel: Another update of the program is under way (\"<root>/update.lock\" "
          "(process 77 on host other.invalid, since "}},
        {"a folder", "", true, true, 0, NONE, UNTOUCHED,
         {"error Error: Can't lock the program folder: \"<root>/update.lock\" (a folder) is not a "
          "lock file of this program. Remove it to let the program be updated.",
          "start <root>/qrl in <root>"}},
        {"lock file can't be made", "", false, true, EACCES, NONE, UNTOUCHED,
         {"start <root>/qrl in <root>"}},
    };
    for (const Case &c : cases) {
        auto in = install();
        const QByteArray newQrl = "#!/bin/sh\necho new\n";
        if (c.journal) {
            // Killed with the old qrl saved, and the new one in place.
            UpdateJournal journal;
            journal.entries = {{"qrl", true, true, newQrl.size(),
                                crc32_of(newQrl.constData(), size_t(newQrl.size()))}};
            ASSERT_TRUE(QFile::rename(in->root + "/qrl", in->root + "/qrl.2"));
            write_file(in->root + "/qrl", newQrl);
            fileops::set_mode(in->root + "/qrl", 0750);
            write_file(in->root + "/" + UpdateJournal::fileName, journal.format());
        }
        if (!c.lockText.isEmpty())
            write_file(in->root + "/" + lockName, c.lockText);
        if (c.folderAtLock)
            QDir().mkpath(in->root + "/" + lockName);
        const Tree before = tree(in->root);
        const int requests = server->requests().size();
        FakeHost host;
        prepare(&host);
        host.onWait = [&](int round) -> std::optional<LauncherHost::WaitEnd> {
            if (round != 3)
                return std::nullopt;
            if (c.answer == RELEASE)
                QFile::remove(in->root + "/" + lockName);
            if (c.answer == START)
                return LauncherHost::START_NOW;
            if (c.answer == CANCEL)
                return LauncherHost::WAIT_CANCELLED;
            return std::nullopt;
        };
        {
            FaultPlan plan([&c](int, const QString &operation) {
                if (operation.startsWith("lock "))
                    return ENOLCK;
                const bool lockFile = operation.contains("/update.lock");
                if (c.faultErrno == EACCES && lockFile && operation.startsWith("open "))
                    return EACCES;
                if (c.faultErrno == ENOSPC && lockFile && operation.startsWith("write "))
                    return ENOSPC;
                return 0;
            });
            run(in->root, &host);
        }
        if (!c.events.isEmpty()) {
            ASSERT_EQ(host.events.size(), c.events.size())
                << c.what << "\n" << host.events.join("\n").toStdString();
        }
        for (int i = 0; i < c.events.size(); ++i) {
            const QString expected = QString(c.events[i]).replace("<root>", in->root);
            EXPECT_EQ(host.events[i].left(expected.size()).toStdString(), expected.toStdString())
                << c.what;
        }
        EXPECT_EQ(QFileInfo::exists(in->root + "/" + lockName),
                  c.outcome == UNTOUCHED && (!c.lockText.isEmpty() || c.folderAtLock))
            << c.what;
        switch (c.outcome) {
        case UPDATED:
            EXPECT_EQ(tree(in->root), newTree) << c.what << "\n" << describe(tree(in->root));
            EXPECT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"))
                << c.what;
            break;
        case RECOVERED:
            // Once the other launcher is gone, what it left half-done is put right (every target
            // holds its new file, so its update is finished), and qrl starts without a check.
            EXPECT_FALSE(QFile::exists(in->root + "/" + UpdateJournal::fileName)) << c.what;
            EXPECT_FALSE(QFile::exists(in->root + "/qrl.2")) << c.what;
            EXPECT_EQ(read_file(in->root + "/qrl"), newQrl) << c.what;
            EXPECT_EQ(server->requests().size(), requests) << c.what;
            break;
        case UNTOUCHED:
            EXPECT_EQ(tree(in->root), before) << c.what << "\n" << describe(tree(in->root));
            EXPECT_EQ(server->requests().size(), requests) << c.what;
            break;
        }
    }
}

// Where an update stopped half-way can't be put right (no lock to be had) and qrl can't start,
// the journal says that the update will be finished: nobody is told to reinstall.
TEST_F(UpdateSafetyTest, HalfSwappedProgramThatCantStartIsNotCalledForAReinstall)
{
    reference();
    auto in = install();
    const QByteArray newQrl = "#!/bin/sh\necho new\n";
    UpdateJournal journal;
    journal.entries = {{"qrl", true, true, newQrl.size(),
                        crc32_of(newQrl.constData(), size_t(newQrl.size()))}};
    ASSERT_TRUE(QFile::rename(in->root + "/qrl", in->root + "/qrl.2"));
    write_file(in->root + "/" + UpdateJournal::fileName, journal.format());
    QDir().mkpath(in->root + "/" + FolderLock::fileName);
    FakeHost host;
    prepare(&host);
    {
        FaultPlan plan([](int, const QString &operation) {
            return operation.startsWith("lock ") ? ENOLCK : 0;
        });
        run(in->root, &host);
    }
    ASSERT_EQ(host.events.size(), 3) << host.events.join("\n").toStdString();
    EXPECT_TRUE(host.events[0].startsWith("error Error: Can't lock the program folder: "));
    EXPECT_EQ(host.events[2], "error Error: Can't start child process. An update of the program is "
                              "not finished yet: start the program again to finish or undo it.");
    EXPECT_TRUE(QFile::exists(in->root + "/qrl.2"));
}

// The journal that can't be removed once, after the "deleted" list was carried out, is
// rewritten without the list: the next start never removes what the user has made since at a
// listed name.
TEST_F(UpdateSafetyTest, JournalThatCantBeRemovedIsNeverCarriedOutTwice)
{
    reference();
    auto in = install();
    FakeHost host;
    prepare(&host);
    bool failed = false;
    {
        FaultPlan plan([&failed](int, const QString &operation) {
            if (!failed && operation.startsWith("unlink ") && operation.endsWith("/update.journal")) {
                failed = true;
                return EIO;
            }
            return 0;
        });
        run(in->root, &host);
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(host.events, (QStringList{"offer", "download",
                                        "error Error: Can't remove file \"update.journal\"",
                                        "info Update Quadrel: Program successfully updated",
                                        "start " + in->root + "/qrl in " + in->root}));
    UpdateJournal journal;
    ASSERT_TRUE(UpdateJournal::parse(read_file(in->root + "/" + UpdateJournal::fileName), &journal));
    EXPECT_TRUE(journal.placed);
    EXPECT_TRUE(journal.deleted.isEmpty());
    EXPECT_TRUE(journal.version.isEmpty());

    write_file(in->root + "/old.txt", "the user's new file");
    FakeHost next;
    prepare(&next);
    next.settings["last_checked_version"] = QStringLiteral("1.1.0");
    run(in->root, &next);
    EXPECT_EQ(next.events, QStringList{"start " + in->root + "/qrl in " + in->root});
    Tree expected = newTree;
    expected["old.txt"] = "the user's new file mode 644";
    EXPECT_EQ(tree(in->root), expected);
}

// A manual install over an update stopped half-way. Of the old release: the update's saved
// files go with its journal, and the next update goes through. Of the very release that was
// being installed: the update is finished, not undone.
TEST_F(UpdateSafetyTest, ReinstallOverAStaleJournal)
{
    reference();
    const int secondSave = [this] {
        int seen = 0;
        for (int i = 0; i < operations.size(); ++i) {
            if (operations[i].startsWith("rename ") && !operations[i].endsWith(".1") && ++seen == 2)
                return i;
        }
        return -1;
    }();
    ASSERT_GT(secondSave, 0);
    for (const bool sameRelease : {false, true}) {
        const std::string what = sameRelease ? "the new release" : "the old release";
        auto in = install();
        const Tree installed = tree(in->root);
        {
            FakeHost host;
            prepare(&host);
            FaultPlan plan(FaultPlan::KILL, secondSave);
            EXPECT_THROW(run(in->root, &host), SimulatedKill) << what;
        }
        ASSERT_TRUE(QFile::exists(in->root + "/qrl.2")) << what;
        // The installer writes every file of its release.
        const Tree &release = sameRelease ? newTree : installed;
        for (const auto &file : release) {
            const QString path = in->root + "/" + QString::fromStdString(file.first);
            if (file.second == "folder") {
                QDir().mkpath(path);
                continue;
            }
            const std::string content = file.second.substr(0, file.second.rfind(" mode "));
            write_file(path, QByteArray::fromStdString(content));
            fileops::set_mode(path, mode_t(std::stoi(file.second.substr(file.second.rfind(' ') + 1),
                                                     nullptr, 8)));
        }
        FakeHost next;
        prepare(&next);
        if (sameRelease)
            next.settings["last_checked_version"] = QStringLiteral("1.1.0");
        run(in->root, &next);
        EXPECT_FALSE(QFile::exists(in->root + "/" + UpdateJournal::fileName)) << what;
        for (const char *saved : {"qrl.2", "version.ini.2"})
            EXPECT_FALSE(QFile::exists(in->root + "/" + saved)) << what << " " << saved;
        if (sameRelease) {
            EXPECT_EQ(next.events, QStringList{"start " + in->root + "/qrl in " + in->root});
            EXPECT_EQ(tree(in->root), newTree) << describe(tree(in->root));
        } else {
            EXPECT_TRUE(next.events.contains("info Update Quadrel: Program successfully updated"))
                << next.events.join("\n").toStdString();
            EXPECT_EQ(tree(in->root), newTree) << describe(tree(in->root));
        }
    }
}

// The rollback keeps the journal while it leaves a side file of its own behind (a new file or
// an archive that can't be removed): the next start removes it. Without the journal it would
// stay for good and block every later update.
TEST_F(UpdateSafetyTest, RollbackThatLeavesFilesBehindKeepsTheJournal)
{
    reference();
    // The tool's CRC in the list is wrong, so the unpacking pass fails at its entry and rolls
    // back with the archives.
    QList<QByteArray> lines = release.filesList().split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith("tool;")) {
            QList<QByteArray> fields = line.split(';');
            fields[2] = QByteArray::number(fields[2].toUInt() ^ 1);
            line = fields.join(';');
        }
    }
    release.overrides["/updates/files"] = FakeHttpServer::ok(lines.join('\n'));
    struct Case {
        const char *what;
        const char *sideFile;  // its removal fails during the rollback
    } cases[] = {
        {"new file left", "/qrl.1"},
        {"archive left", "/qrl.gz"},
    };
    for (const Case &c : cases) {
        auto in = install();
        FakeHost host;
        prepare(&host);
        {
            FaultPlan plan([&c](int, const QString &operation) {
                return operation.startsWith("unlink ") && operation.endsWith(c.sideFile) ? EIO : 0;
            });
            run(in->root, &host);
        }
        EXPECT_EQ(host.events[2], "error Error: Crc32 of received file \"tool.1\" mismatch")
            << c.what;
        EXPECT_TRUE(QFile::exists(in->root + c.sideFile)) << c.what;
        EXPECT_TRUE(QFile::exists(in->root + "/" + UpdateJournal::fileName)) << c.what;
        FakeHost next;
        EXPECT_TRUE(recover(in->root, &next)) << c.what << next.events.join("\n").toStdString();
        EXPECT_FALSE(QFile::exists(in->root + "/qrl.1")) << c.what;
        EXPECT_FALSE(QFile::exists(in->root + "/" + UpdateJournal::fileName)) << c.what;
        EXPECT_EQ(without_archives(tree(in->root)), without_archives(oldTree)) << c.what;
    }
    release.overrides.clear();
}

// The whole download has one deadline: archives paced each well inside a time of their own
// still fail once together they pass it. A list whose total is beyond the byte count of the
// offer's "Need to get" is refused at once, before anything is offered or fetched.
TEST_F(UpdateSafetyTest, WholeDownloadHasOneDeadline)
{
    reference();
    UpdateLimits limits = shortLimits();
    limits.downloadGraceMs = 1000;
    limits.downloadMinBytesPerSecond = qint64(1) << 30;
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        for (const Release::File &f : release.files) {
            const QByteArray archive = release.archive(f);
            Reply paced;
            paced.pieces << "HTTP/1.1 200 OK\r\nContent-Length: "
                                + QByteArray::number(archive.size()) + "\r\n\r\n"
                         << archive;
            paced.pauseMs = 300;  // five archives: 1.5 s in all
            release.overrides["/updates/" + f.path.toUtf8() + ".gz"] = paced;
        }
    }
    auto in = install();
    FakeHost host;
    prepare(&host);
    run(in->root, &host, &limits);
    ASSERT_EQ(host.events.size(), 4) << host.events.join("\n").toStdString();
    EXPECT_TRUE(host.events[2].startsWith("error Error: Can't download file: "));
    EXPECT_EQ(without_archives(tree(in->root)), without_archives(oldTree));
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        release.overrides.clear();
        release.overrides["/updates/files"] =
            FakeHttpServer::ok(release.filesList() + "big.dat;1;0;2147483647;0\n");
    }
    auto big = install();
    FakeHost bigHost;
    prepare(&bigHost);
    const int requests = server->requests().size();
    run(big->root, &bigHost, &limits);
    EXPECT_EQ(bigHost.events, QStringList{"start " + big->root + "/qrl in " + big->root});
    EXPECT_EQ(server->requests().size(), requests + 5);  // the lists and the report
    EXPECT_TRUE(QByteArray::fromPercentEncoding(server->requests().last())
                    .contains("message=Can't parse received \"files\" file"));
    EXPECT_EQ(tree(big->root), oldTree);
    std::lock_guard<std::mutex> lock(releaseMutex);
    release.overrides.clear();
}

// A "deleted" line is held to the length of a "files" path: one at the limit goes, however deep
// its folders, one byte longer stays.
TEST_F(UpdateSafetyTest, DeletedLinesLongerThanAFilesPathAreLeft)
{
    reference();
    QString deep;
    while (deep.size() < 240)
        deep += "d/";
    const QString atLimit = deep + QString(int(maxListedPathBytes - deep.size()), QChar(QLatin1Char(0x61)));
    const QString beyond = deep + QString(int(maxListedPathBytes + 1 - deep.size()), QChar(QLatin1Char(0x62)));
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        release.deleted = "old.txt\n" + atLimit.toUtf8() + '\n' + beyond.toUtf8() + '\n';
    }
    auto in = install();
    write_file(in->root + "/" + atLimit, "at the limit");
    write_file(in->root + "/" + beyond, "beyond");
    FakeHost host;
    prepare(&host);
    run(in->root, &host);
    EXPECT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"));
    EXPECT_FALSE(QFile::exists(in->root + "/" + atLimit));
    EXPECT_EQ(read_file(in->root + "/" + beyond), "beyond");
    std::lock_guard<std::mutex> lock(releaseMutex);
    release.deleted = "old.txt\n";
}

} // namespace
