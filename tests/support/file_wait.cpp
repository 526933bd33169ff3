/*
 * Watches the file's folder with inotify and reads the whole file afresh after each wake-up; the
 * events only say when to look again, not what changed.
 */
#include "file_wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace qrl_test {

namespace {

bool read_whole(const QString &path, QByteArray *contents)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *contents = file.readAll();
    // An empty file or an unfinished last line counts as not written yet.
    return contents->endsWith('\n');
}

}

QByteArray wait_for_written_file(const QString &path, int timeoutMs)
{
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    // Watched before the first look, so that nothing written in between goes unnoticed.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    QByteArray contents;
    if (inotify_add_watch(fd, folder.constData(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) >= 0) {
        QElapsedTimer timer;
        timer.start();
        while (!read_whole(path, &contents)) {
            const qint64 left = timeoutMs - timer.elapsed();
            pollfd wake{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&wake, 1, int(left)) <= 0) {
                contents.clear();
                break;
            }
            char events[4096];
            // Drained until the non-blocking read fails: events left queued would make the next
            // poll return at once.
            while (::read(fd, events, sizeof events) > 0) {
            }
        }
    }
    ::close(fd);
    // Looks once more, so a file finished just as time ran out, or one that couldn't be watched,
    // is still returned.
    return read_whole(path, &contents) ? contents : QByteArray();
}

}
