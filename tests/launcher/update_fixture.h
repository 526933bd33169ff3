#pragma once

// The program folder of the update tests: an installation of 1.0.5, the release 1.1.0 on the fake
// server, the folder's tree as text, and a plan of faults at the file operations.
#include "update_flow.h"

#include "fake_host.h"
#include "fake_http_server.h"
#include "file_ops.h"
#include "release.h"
#include "test_archives.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace update_test {

using Reply = FakeHttpServer::Reply;
using Tree = std::map<std::string, std::string>;

// Thrown by the file hook in place of a kill: nothing of the update runs after it.
struct SimulatedKill {};

// Counts the file operations of a run and makes one of them fail (once, or it and every later
// one), or stops the run just before it as a kill would.
class FaultPlan
{
public:
    enum Mode { COUNT, FAIL_ONCE, FAIL_FROM, KILL };

    explicit FaultPlan(Mode mode = COUNT, int at = -1, int error = EIO)
        : FaultPlan([mode, at, error](int index, const QString &) {
              if (mode == KILL && index == at)
                  throw SimulatedKill();
              if ((mode == FAIL_ONCE && index == at) || (mode == FAIL_FROM && index >= at))
                  return error;
              return 0;
          })
    {
    }
    // decide gets each operation's index and log line and returns the errno with which it
    // fails, or 0.
    explicit FaultPlan(std::function<int(int index, const QString &operation)> decide)
    {
        fileops::set_hook([this, decide](fileops::Operation op, const QString &path) {
            const int index = _log.size();
            _log << QStringLiteral("%1 %2").arg(fileops::operation_name(op), path);
            return decide(index, _log.last());
        });
    }
    ~FaultPlan() { fileops::set_hook(nullptr); }
    FaultPlan(const FaultPlan &) = delete;
    FaultPlan &operator=(const FaultPlan &) = delete;

    const QStringList &log() const { return _log; }

private:
    QStringList _log;
};

// Everything below dir, links not followed: files with content and mode, folders, links.
inline Tree tree(const QString &dir)
{
    Tree entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        std::string value;
        if (info.isSymLink())
            value = "link to " + info.symLinkTarget().toStdString();
        else if (info.isDir())
            value = "folder";
        else if (fileops::kind_of(path) != fileops::Kind::FILE)
            value = "other";  // a pipe is never opened: that would wait for a writer
        else
            value = (read_file(path) + " mode "
                     + QByteArray::number(fileops::mode_of(path), 8)).toStdString();
        entries[QDir(dir).relativeFilePath(path).toStdString()] = value;
    }
    return entries;
}

// The tree without archives, which an undone update keeps for its next try, and without the
// folders that then hold nothing else.
inline Tree without_archives(const Tree &t)
{
    Tree out;
    for (const auto &e : t) {
        if (e.first.size() < 3 || e.first.compare(e.first.size() - 3, 3, ".gz") != 0)
            out.insert(e);
    }
    for (auto it = out.begin(); it != out.end();) {
        bool holdsFile = it->second != "folder";
        for (const auto &e : out) {
            if (e.second != "folder" && e.first.rfind(it->first + "/", 0) == 0)
                holdsFile = true;
        }
        it = holdsFile ? std::next(it) : out.erase(it);
    }
    return out;
}

inline std::string describe(const Tree &t)
{
    std::string text;
    for (const auto &e : t)
        text += "  " + e.first + ": " + e.second.substr(0, 40) + "\n";
    return text;
}

class UpdateFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        release.files = {
            {"qrl", "#!/bin/sh\necho new\n"},
            {"lib/new.so", QByteArray(70000, 'L'), false},
            {"data.txt", "same data"},
            {"launcher", "new launcher"},
            {"tool", "#!/bin/sh\necho tool\n"},
            {"version.ini", "Version: 1.1.0\r\n"},
        };
        release.deleted = "old.txt\n";
        server = std::make_unique<FakeHttpServer>([this](int, const QByteArray &request) {
            std::lock_guard<std::mutex> lock(releaseMutex);
            return release.reply(FakeHttpServer::requestPath(request));
        });
    }

    // A fresh installation of 1.0.5 below its own temporary folder, beside an empty folder
    // that must stay empty.
    struct Install {
        QTemporaryDir dir;
        QString root;
        QString outside;
    };
    std::unique_ptr<Install> install()
    {
        auto in = std::make_unique<Install>();
        in->root = in->dir.path() + "/Quadrel";
        in->outside = in->dir.path() + "/outside";
        QDir().mkpath(in->root);
        QDir().mkpath(in->outside);
        write_file(in->root + "/version.ini", "Version: 1.0.5\r\n");
        write_file(in->root + "/qrl", "#!/bin/sh\necho old\n");
        fileops::set_mode(in->root + "/qrl", 0750);
        write_file(in->root + "/launcher", "old launcher");
        write_file(in->root + "/data.txt", "same data");
        write_file(in->root + "/notes.txt", "the user's own");
        fileops::set_mode(in->root + "/notes.txt", 0600);
        write_file(in->root + "/old.txt", "dropped by the release");
        write_file(in->root + "/install.ini", "[General]\nDisplayName=Quadrel v1.0.5\r\n"
                                              "DisplayVersion=1.0.5\r\n[Other]\nkept=1\n");
        return in;
    }

    void prepare(FakeHost *host)
    {
        host->settings["update_server"] = QStringLiteral("127.0.0.1:%1").arg(server->port());
        host->settings["guid"] = QStringLiteral("0123456789abcdef0123456789abcdef");
        host->checkProgram = true;
    }

    UpdateLimits shortLimits() const { return untimed_limits(); }

    void run(const QString &root, FakeHost *host, const UpdateLimits *limits = nullptr)
    {
        UpdateFlow flow(host, root);
        flow.setLimits(limits ? *limits : shortLimits());
        flow.run({});
    }

    // What the next start does first; true when it left nothing to do.
    static bool recover(const QString &root, FakeHost *host)
    {
        UpdateFlow flow(host, root);
        return flow.recoverInterruptedUpdate();
    }

    static bool startable(const QString &root)
    {
        const QFileInfo info(root + "/qrl");
        return info.isFile() && info.isExecutable();
    }

    // The old and the new tree, and the file operations of an undisturbed update.
    void reference()
    {
        auto in = install();
        oldTree = tree(in->root);
        FakeHost host;
        prepare(&host);
        FaultPlan counter;
        run(in->root, &host);
        operations = counter.log();
        referenceRoot = in->root;
        newTree = tree(in->root);
        ASSERT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"))
            << host.events.join("\n").toStdString();
        ASSERT_EQ(newTree.at("qrl"), "#!/bin/sh\necho new\n mode 750");
        ASSERT_EQ(newTree.at("launcher.1"), "new launcher mode 644");
        ASSERT_EQ(newTree.at("tool"), "#!/bin/sh\necho tool\n mode 755");
        ASSERT_EQ(newTree.at("lib"), "folder");
        ASSERT_EQ(newTree.at("install.ini"), "[General]\nDisplayName=Quadrel v1.1.0\r\n"
                                             "DisplayVersion=1.1.0\r\n[Other]\nkept=1\n mode 644");
        ASSERT_EQ(newTree.count("old.txt"), 0u);
        // lib, lib/new.so, tool, launcher.1 added; old.txt gone
        ASSERT_EQ(newTree.size(), oldTree.size() + 3);
    }

    // After whatever happened and the next start's recovery: entirely old or entirely new.
    // Once every new file is in place, the clean-up's "deleted" list and install record are
    // tried once: where that failed, the file dropped by the release or the old record may stay.
    void expectWhole(Install &in, const std::string &what, bool cleanUpMayBeLeft = false)
    {
        Tree now = tree(in.root);
        if (cleanUpMayBeLeft) {
            if (now.count("old.txt") && now.at("old.txt") == oldTree.at("old.txt"))
                now.erase("old.txt");
            if (now.at("install.ini") == oldTree.at("install.ini"))
                now["install.ini"] = newTree.at("install.ini");
        }
        const bool isNew = now == newTree;
        const bool isOld = without_archives(now) == without_archives(oldTree);
        EXPECT_TRUE(isNew || isOld) << what << "\n" << describe(now);
        EXPECT_TRUE(startable(in.root)) << what;
        EXPECT_TRUE(QDir(in.outside).isEmpty()) << what;
        EXPECT_EQ(QDir(in.dir.path())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                     | QDir::System,
                                 QDir::Name)
                      .join(" ")
                      .toStdString(),
                  "Quadrel outside")
            << what;
    }

    std::mutex releaseMutex;
    Release release;
    std::unique_ptr<FakeHttpServer> server;
    Tree oldTree;
    Tree newTree;
    QStringList operations;
    QString referenceRoot;  // the folder that the operations name
};

} // namespace update_test
