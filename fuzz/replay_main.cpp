// Main of the replay executables: calls the target's entry point once on every file named on
// the command line, or on every file of a directory named there (sorted by name), and says how
// many inputs ran. A crash or sanitizer report ends the run as it would end the fuzzer.
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <vector>

namespace {

bool replay_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray data = file.readAll();
    // A copy of exactly the input's size, so that the sanitizers catch reads past its end.
    std::vector<uint8_t> bytes(data.begin(), data.end());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int inputs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (QFileInfo(arg).isDir()) {
            const QFileInfoList files = QDir(arg).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
            if (files.isEmpty()) {
                std::fprintf(stderr, "no inputs in %s\n", argv[i]);
                ok = false;
            }
            for (const QFileInfo &info : files) {
                ok = replay_file(info.filePath()) && ok;
                ++inputs;
            }
        } else {
            ok = replay_file(arg) && ok;
            ++inputs;
        }
    }
    std::printf("%d inputs replayed\n", inputs);
    return ok && inputs > 0 ? 0 : 1;
}
