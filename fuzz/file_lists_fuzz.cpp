// The "files" and "deleted" lists as the server sends them, with the path checks that keep
// every path inside the program directory.
//
// The program directory holds a real subdirectory and links that lead out of it ("out" at the
// top, "sub/up" deeper, and "in", which leads to "sub" and so out through "sub/up"), so that the
// checks meet every kind of path.
#include "fuzz_support.h"
#include "file_list.h"

#include <QDir>
#include <QFile>

using qrl_fuzz::check;

namespace {

struct ProgramDir {
    QString path;
    ProgramDir()
    {
        const QString base = qrl_fuzz::scratch_dir();
        path = base + QStringLiteral("/program");
        QDir().mkpath(path + QStringLiteral("/sub/deeper"));
        QDir().mkpath(base + QStringLiteral("/outside"));
        QFile::link(base + QStringLiteral("/outside"), path + QStringLiteral("/out"));
        QFile::link(QStringLiteral("../.."), path + QStringLiteral("/sub/up"));
        QFile::link(QStringLiteral("sub"), path + QStringLiteral("/in"));
        QFile::link(QStringLiteral("nowhere"), path + QStringLiteral("/dangling"));
        QFile file(path + QStringLiteral("/qrl"));
        file.open(QIODevice::WriteOnly);
    }
};

const ProgramDir &program_dir()
{
    static const ProgramDir dir;
    return dir;
}

// Whether a clean relative path (no empty, "." or ".." parts) goes through one of the links
// that lead out of the program directory.
bool leaves_through_link(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    const QString first = parts.value(0);
    if (first == QLatin1String("out") || first == QLatin1String("dangling"))
        return true;
    return (first == QLatin1String("sub") || first == QLatin1String("in"))
           && parts.value(1) == QLatin1String("up");
}

void check_path(const QString &raw)
{
    const QString safe = safe_relative_path(raw);
    if (safe.isEmpty())
        return;
    const QByteArray detail = safe.toUtf8();
    check(safe_relative_path(safe) == safe, "a safe path stays as it is", detail);
    check(!safe.startsWith(QLatin1Char('/')) && !safe.contains(QLatin1Char('\\')),
          "a safe path is relative with '/' separators", detail);
    check(!safe.contains(QChar(0)), "a safe path names a file (no NUL)", detail);
    for (const QString &part : safe.split(QLatin1Char('/')))
        check(!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String(".."),
              "a safe path has no empty, '.' or '..' part", detail);
    const bool inside = stays_inside(program_dir().path, safe);
    check(inside == !leaves_through_link(safe), "the inside check sees the links", detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));

    QList<FileEntry> entries;
    if (parse_files_list(text, &entries)) {
        const int lines = text.count('\n') + (text.endsWith('\n') || text.isEmpty() ? 0 : 1);
        check(entries.size() == lines, "one entry per line");
        for (const FileEntry &entry : entries) {
            check(safe_relative_path(entry.path) == entry.path, "entries hold safe paths",
                  entry.path.toUtf8());
            check_path(entry.path);
        }
    } else {
        check(entries.isEmpty(), "a rejected list leaves no entries");
    }

    const QStringList deleted = parse_deleted_list(text);
    check(deleted.size() == text.count('\n'), "one deleted path per finished line");
    for (const QString &path : deleted) {
        check(!path.contains(QLatin1Char('\\')), "deleted paths use '/'");
        check_path(path);
    }
    return 0;
}
