#include "fuzz_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Qt's warnings about odd file names and the like would flood the fuzzer's output; a fatal
// message still ends the process (and is a finding).
void quiet_messages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

const bool messagesQuiet = (qInstallMessageHandler(quiet_messages), true);

} // namespace

namespace qrl_fuzz {

const QString &scratch_dir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString path;
    if (!dir) {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/qrl-fuzz-XXXXXX"));
        if (!dir->isValid())
            fail("no scratch directory");
        path = dir->path();
        // Removed at exit even when the fuzzer ends the process with exit().
        std::atexit([] { dir.reset(); });
    }
    return path;
}

void fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  detail: %s\n", detail.toPercentEncoding(" /;:").constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace qrl_fuzz
