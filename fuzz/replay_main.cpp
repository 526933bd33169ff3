// Main of the replay executables: calls the target's entry point once on every file named on
// the command line, or on every file of a directory named there (sorted by name), and says how
// many inputs ran. A crash or sanitizer report ends the run as it would end the fuzzer.
#include "fuzz_support.h"

#include "process_end.h"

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
    // Every path is made absolute first: a target may change the working directory.
    QStringList files;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo arg(QFile::decodeName(argv[i]));
        if (arg.isDir()) {
            const QFileInfoList found = QDir(arg.absoluteFilePath())
                                            .entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
            if (found.isEmpty()) {
                std::fprintf(stderr, "no inputs in %s\n", argv[i]);
                ok = false;
            }
            for (const QFileInfo &info : found)
                files.append(info.absoluteFilePath());
        } else {
            files.append(arg.absoluteFilePath());
        }
    }
    for (const QString &file : files)
        ok = replay_file(file) && ok;
    std::printf("%d inputs replayed\n", int(files.size()));
    qrl_fuzz::remove_scratch_dir();
    end_process(ok && !files.isEmpty() ? 0 : 1);
}
