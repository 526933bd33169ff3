// The launcher's time for a release's "deleted" list of many lines: from the list to the
// journal (which names what the clean-up removes), and the clean-up that removes each file.
// Usage: qrl_bench_deleted_list [LINES] [SHAPE]   (LINES defaults to 100000)
//   shallow  every name a file that exists, in folders of 1000, made before the clock starts
//   deep     every name in a folder of its own 150 levels deep ("dN/a/a/.../a/f", about 310
//            bytes a line), nothing of it on disk
//   limit    the same, as deep as a line within the "files" path limit allows (259 bytes)
#include "file_ops.h"
#include "launcher_host.h"
#include "update_flow.h"
#include "update_journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Settings in memory; everything the desktop would show is dropped.
class QuietHost : public LauncherHost
{
public:
    bool settingsExist() override { return true; }
    bool settingsWritable() override { return true; }
    QVariant setting(const QString &) override { return QVariant(); }
    bool setSetting(const QString &, const QVariant &) override { return true; }
    void message(const QString &, const QString &text, Icon) override
    {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    }
    bool askRetry(const QString &, const QString &) override { return false; }
    bool startProgram(const QString &, const QString &) override { return true; }
    bool openUrl(const QString &) override { return true; }
    qint64 freeSpace(const QString &) override { return -1; }
    QString mountPoint(const QString &) override { return QStringLiteral("/"); }
    QString osName() override { return QString(); }
    QString countryCode() override { return QString(); }
    bool offerUpdate(const UpdateOffer &) override { return false; }
    bool runDownload(DownloadJob &) override { return false; }
    void applyProgress(qint64, qint64) override {}
    WaitEnd waitForFolder(FolderWait &, int, int) override { return WAIT_CANCELLED; }
};

} // namespace

int main(int argc, char **argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QByteArray shape = argc > 2 ? QByteArray(argv[2]) : QByteArray("shallow");
    QTemporaryDir dir;
    const QString root = dir.path();
    QByteArray list;
    for (int i = 0; i < lines; ++i) {
        if (shape == "deep" || shape == "limit") {
            QByteArray line = "d" + QByteArray::number(i) + '/';
            const int depth = shape == "deep" ? 149 : (259 - 2 - line.size()) / 2;
            for (int level = 0; level < depth; ++level)
                line += "a/";
            list += line + "f\n";
            continue;
        }
        const QString folder = QStringLiteral("data/part%1").arg(i / 1000);
        const QString name = QStringLiteral("%1/file%2.txt").arg(folder).arg(i);
        if (i % 1000 == 0)
            QDir().mkpath(root + "/" + folder);
        QFile file(root + "/" + name);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "can't make %s\n", name.toUtf8().constData());
            return 1;
        }
        list += name.toUtf8() + '\n';
    }
    const bool shallow = shape != "deep" && shape != "limit";

    QuietHost host;
    UpdateFlow flow(&host, root);
    UpdateLimits limits;
    limits.deletedLines = lines;
    flow.setLimits(limits);
    flow.setDeletedList(list);
    flow.setTargetVersion(Version{1, 1, 0});

    QElapsedTimer timer;
    timer.start();
    // No file to swap: the journal is written and marked done.
    if (!flow.applyEntries()) {
        std::fprintf(stderr, "the journal could not be written\n");
        return 1;
    }
    const qint64 journalMs = timer.elapsed();

    QFile file(root + "/" + UpdateJournal::fileName);
    UpdateJournal journal;
    if (!file.open(QIODevice::ReadOnly) || !UpdateJournal::parse(file.readAll(), &journal)
        || (shallow && journal.deleted.size() != lines)) {
        std::fprintf(stderr, "the journal does not name every line\n");
        return 1;
    }
    journal.version.clear();  // the install record (and its report to the server) is not timed
    timer.restart();
    flow.finishUpdate(journal);
    const qint64 cleanUpMs = timer.elapsed();

    const bool gone = !shallow || QDir(root + "/data/part0").isEmpty();
    std::printf("deleted list of %d %s lines (%d bytes, %d in the journal): journal %lld ms, "
                "clean-up %lld ms%s\n",
                lines, shape.constData(), list.size(), int(journal.deleted.size()),
                static_cast<long long>(journalMs), static_cast<long long>(cleanUpMs),
                gone ? "" : " (files left!)");
    return gone ? 0 : 1;
}
