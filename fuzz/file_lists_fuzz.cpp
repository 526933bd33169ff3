// The "files" and "deleted" lists as the server sends them, with the path checks that keep
// every path inside the program directory.
//
// The program directory holds a real subdirectory and links that lead out of it ("out" at the
// top, "sub/up" deeper, and "in", which leads to "sub" and so out through "sub/up"), links that
// lead back to the program directory itself ("self" at the top, "sub/top" deeper), and a file,
// so that the checks meet every kind of path: where a name leads (ListedNames) is compared with
// a walk over this fixed layout.
#include "fuzz_support.h"
#include "file_list.h"

#include <QDir>
#include <QFile>

#include <climits>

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
        QFile::link(QStringLiteral("."), path + QStringLiteral("/self"));
        QFile::link(QStringLiteral(".."), path + QStringLiteral("/sub/top"));
        QFile file(path + QStringLiteral("/qrl"));
        file.open(QIODevice::WriteOnly);
    }
};

const ProgramDir &program_dir()
{
    static const ProgramDir dir;
    return dir;
}

// Where a clean relative path (no empty, "." or ".." parts) leads in the fixed layout: the
// folders on its way walked one by one (the last part is the name itself, never followed).
struct Walk {
    bool outside = false;  // through a link that leads out
    bool absent = false;   // a folder on its way is missing (or a file)
    QString resolved;      // the name relative to the program directory
};

Walk walk(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    Walk result;
    QString at;  // the folder reached, relative; empty for the top
    const auto below = [&at](const QString &name) {
        return at.isEmpty() ? name : at + QLatin1Char('/') + name;
    };
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString &part = parts[i];
        if (result.absent) {
            at = below(part);
            continue;
        }
        if (at.isEmpty() && (part == QLatin1String("out") || part == QLatin1String("dangling")))
            return {true, false, QString()};
        if (at == QLatin1String("sub") && part == QLatin1String("up"))
            return {true, false, QString()};
        if (at.isEmpty() && part == QLatin1String("self"))
            continue;
        if (at == QLatin1String("sub") && part == QLatin1String("top")) {
            at.clear();
            continue;
        }
        if (at.isEmpty() && (part == QLatin1String("in") || part == QLatin1String("sub"))) {
            at = QStringLiteral("sub");
            continue;
        }
        if (at == QLatin1String("sub") && part == QLatin1String("deeper")) {
            at = QStringLiteral("sub/deeper");
            continue;
        }
        // Missing, or the file "qrl": nothing below it is on disk.
        result.absent = true;
        at = below(part);
    }
    result.resolved = below(parts.last());
    return result;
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
    const Walk expected = walk(safe);
    // The inside check follows the name's last part too, as a folder on the way of a name below.
    const bool inside = stays_inside(program_dir().path, safe);
    check(inside == !walk(safe + QStringLiteral("/x")).outside, "the inside check sees the links",
          detail);
    ListedNames names(program_dir().path);
    const ListedNames::Place place = names.place(safe);
    // A part longer than a file name can be names nothing on disk: where the folders on its way
    // can't be looked at through it, it is refused as a name that leads out is; otherwise it
    // resolves to the name it is, never to another file.
    for (const QString &part : safe.split(QLatin1Char('/'))) {
        if (QFile::encodeName(part).size() > NAME_MAX) {
            check(place.kind == ListedNames::OUTSIDE || place.resolved == expected.resolved,
                  "a name too long for the file system is refused or is itself", detail);
            return;
        }
    }
    check((place.kind == ListedNames::OUTSIDE) == expected.outside,
          "a listed name leads out only through a link out", detail);
    if (!expected.outside) {
        check((place.kind == ListedNames::ABSENT) == expected.absent,
              "a listed name is absent only below a missing folder", detail);
        check(place.resolved == expected.resolved,
              "a listed name resolves to the name it reaches", detail + " -> " + place.resolved.toUtf8());
    }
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
