#include "working_directory.h"

#include "file_names.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <cstring>

QDir workingDirectory;

Variable currentDirectoryPath()
{
    return Variable(bytes_from_path(workingDirectory.absolutePath()));
}

// The file system ends a name at a NUL byte, so a name holding one would reach a shorter name:
// rmdir of "keep" NUL ".old" would remove "keep". Each NUL becomes the visible symbol for it
// (U+2400), so the whole name is what the file system sees and nothing else is touched. The
// bytes are decoded whole, by their length (QFile::decodeName would end at the first NUL), and
// the NULs replaced in the same pass: a name of a million NUL bytes costs no more than any other
// name of its length.
QString path_from_bytes(const String &name)
{
    if (name.length() == 0)
        return QString();
    QString path = QTextCodec::codecForLocale()->toUnicode(name.str(), int(name.length()));
    if (std::memchr(name.str(), '\0', name.length())) {
        for (QChar &c : path) {
            if (c.unicode() == 0)
                c = QChar(0x2400);
        }
    }
    return path;
}

String bytes_from_path(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    return String(bytes.constData(), unsigned(bytes.size()));
}

namespace {

// The folder, never made, that a confined name outside the root resolves into.
const QString refusedFolder = QStringLiteral("/.outside-the-root/");

} // namespace

QString resolve_file_name(const QString &name)
{
    const QString path = workingDirectory.absoluteFilePath(name);
    // Under confinement a name outside the root names a file in a folder that does not exist,
    // so that every reader and writer fails with its own "can't" error.
    return file_name_allowed(path) ? path : confined_refusal(path);
}

QString resolve_file_name(const String &name)
{
    return resolve_file_name(path_from_bytes(name));
}

namespace {

// The confinement root, cleaned, and its canonical form (the two differ under a link).
QString confinementRoot;
QString canonicalRoot;

bool inside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

void confine_file_names(const QString &root)
{
    confinementRoot = root.isEmpty() ? QString() : QDir::cleanPath(QDir(root).absolutePath());
    canonicalRoot = root.isEmpty() ? QString() : QFileInfo(confinementRoot).canonicalFilePath();
}

QString confined_refusal(const QString &path)
{
    return confinementRoot + refusedFolder + QFileInfo(path).fileName();
}

bool file_name_allowed(const QString &path)
{
    if (confinementRoot.isEmpty())
        return true;
    const QString cleaned = QDir::cleanPath(path);
    if (!inside(cleaned, confinementRoot))
        return false;
    // A link inside the root must not lead out of it: the nearest existing entry on the path as
    // the file system reads it (".." after a link leaves from the link's target), resolved, has
    // to stay inside as well.
    QString existing = path;
    while (!QFileInfo::exists(existing) && existing.contains(QLatin1Char('/'))) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    return !resolved.isEmpty() && inside(resolved, canonicalRoot);
}

namespace {

void add_suffix(QString &name, const QString &suffix)
{
    if (QFileInfo(workingDirectory, name).suffix() != suffix)
        name += QLatin1Char('.') + suffix;
}

} // namespace

void add_workspace_suffix(QString &name)
{
    add_suffix(name, workspaceSuffix);
}

void add_script_suffix(QString &name)
{
    add_suffix(name, scriptSuffix);
}
