/*
 * Reads the update's file lists, checks their paths and compares them with the files on disk. List
 * text becomes entries only if every line is valid; the scan then maps each readable local file to
 * its CRC and size, and the comparison sets each entry's state from that map. Two ways of dealing
 * with links stand beside this: stays_inside resolves one path afresh on each call, while
 * ListedNames resolves many names and remembers the folders it has looked at.
 */
#include "file_list.h"

#include "archive.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cctype>
#include <cerrno>
#include <climits>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Enough for the ten digits of 4294967295 and a sign; leading white space counts too.
constexpr int maxNumberLength = 11;

// A number field as strtoul reads it on a system with 32-bit longs: leading white space and a
// sign allowed, too large a value saturating; the whole field must be consumed.
bool parse_number_field(const QByteArray &field, quint32 *value)
{
    if (field.isEmpty() || field.size() > maxNumberLength)
        return false;
    int i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i])))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    const int firstDigit = i;
    quint64 v = 0;
    bool overflow = false;
    while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i]))) {
        v = v * 10 + quint64(field[i] - '0');
        if (v > 0xFFFFFFFFu)
            overflow = true;
        // Holding v at the limit keeps the next multiplication far from the 64-bit range, while
        // the flag remembers that the number was too large.
        if (overflow)
            v = 0xFFFFFFFFu;
        ++i;
    }
    // Refuses a field without digits, such as "+", and one with something after them, such as "12
    // ".
    if (i == firstDigit || i != field.size())
        return false;
    // A saturated value ignores the sign. Otherwise a minus wraps around in 32 bits: "-1" gives
    // 4294967295.
    if (overflow)
        *value = 0xFFFFFFFFu;
    else
        *value = negative ? quint32(0u - quint32(v)) : quint32(v);
    return true;
}

// visited holds the folders entered so far, resolved, so that a link back up is entered once.
void scan_directory(const QString &root, const QString &relative, LocalFileMap *files,
                    QSet<QString> *visited)
{
    const QString dirPath = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    // Entered before the listing, so that a link inside this folder that points back to it is
    // already known.
    visited->insert(QFileInfo(dirPath).canonicalFilePath());
    const QFileInfoList list = QDir(dirPath).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : list) {
        const QString rel = relative.isEmpty() ? info.fileName()
                                               : relative + QLatin1Char('/') + info.fileName();
        // A link is followed only to a folder inside the program directory, once.
        if (info.isSymLink()
            && (!info.isDir() || !stays_inside(root, rel)
                || visited->contains(info.canonicalFilePath())))
            continue;
        if (info.isDir()) {
            scan_directory(root, rel, files, visited);
        } else if (info.isFile()) {
            LocalFile file;
            // A file that can't be read is left out of the map, so compare_file_lists later takes
            // it for a new one.
            if (file_crc32(info.filePath(), &file.crc32, &file.size))
                files->insert(rel, file);
        }
    }
}

} // namespace

QString safe_relative_path(const QString &path)
{
    QString p = path;
    // Comes before the checks, so that "..\x" is split into components and refused like "../x".
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.isEmpty() || p.startsWith(QLatin1Char('/')))
        return QString();
    // One pass over the characters, components told by their slashes: control characters (a
    // NUL would cut the name short) are never part of a file of ours, and no component may be
    // empty, "." or "..".
    const QChar *c = p.constData();
    const int size = p.size();
    int start = 0;
    // The loop runs one step past the last character, so that the last component is checked as
    // well: "a/" ends in an empty one and is refused.
    for (int i = 0; i <= size; ++i) {
        if (i < size) {
            const ushort u = c[i].unicode();
            if (u < 0x20 || u == 0x7f)
                return QString();
            if (u != '/')
                continue;
        }
        const int length = i - start;
        if (length == 0 || (length == 1 && c[start] == QLatin1Char('.'))
            || (length == 2 && c[start] == QLatin1Char('.') && c[start + 1] == QLatin1Char('.')))
            return QString();
        start = i + 1;
    }
    return p;
}

// Counts the bytes without converting the text: "a" takes 1, "é" 2 and "€" 3.
int utf8_length(const QString &text)
{
    int bytes = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // A surrogate pair is four bytes, two for each half.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}

// Tells where a path would really end up, even if its last parts don't exist yet. With the program
// in /opt/q and "lib/new/x", where lib is a link to /srv and /srv/new is missing, the walk stops
// at lib with the rest "/new/x". The result is /srv/new/x, which is outside.
bool stays_inside(const QString &programDir, const QString &relativePath)
{
    const QString root = QFileInfo(programDir).canonicalFilePath();
    if (root.isEmpty())
        return false;
    // Resolve the longest part of the path that exists; the rest can't hold links yet. (The
    // program directory may be given as ".", the current directory, in which case the path is
    // relative and the walk may end at ".".)
    QString existing = QDir::cleanPath(programDir + QLatin1Char('/') + relativePath);
    QString rest;
    // exists() follows links and is false for a dangling one. The second test stops the walk
    // there, so that the link is refused below instead of being taken for a missing name.
    while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash == 0 || (slash < 0 && QDir::isAbsolutePath(existing)))
            return false;
        if (slash < 0) {
            rest = QLatin1Char('/') + existing + rest;
            existing = QStringLiteral(".");
            break;
        }
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        return false;  // a dangling link
    const QString full = resolved + rest;
    // The added slash keeps a neighbour such as /opt/q2 from counting as inside /opt/q.
    return full == root || full.startsWith(root + QLatin1Char('/'));
}

ListedNames::ListedNames(const QString &programDir)
    : _programDir(programDir), _root(QFileInfo(programDir).canonicalFilePath())
{
}

// Gives the name under which a listed file really lies, relative to the program directory. Only
// the folders are resolved; the last component stays as written even if it is a link. If lib is a
// link to lib64 beside it, "lib/x" becomes "lib64/x". An empty name or a program directory that
// can't be resolved returns the default place.
ListedNames::Place ListedNames::place(const QString &relative)
{
    Place place;
    if (_root.isEmpty() || relative.isEmpty())
        return place;
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString name = relative.mid(slash + 1);
    if (slash < 0) {
        place.kind = INSIDE;
        place.resolved = name;
        return place;
    }
    const Folder dir = folder(relative.left(slash));
    place.kind = dir.kind;
    if (dir.kind != OUTSIDE)
        place.resolved = dir.resolved.isEmpty() ? name : dir.resolved + QLatin1Char('/') + name;
    return place;
}

// Walks the path from the top, one component at a time, and stores the state of each prefix it
// reaches. Files that share folders therefore cost one look at the disk per folder. A stored
// answer is returned without checking the disk again.
ListedNames::Folder ListedNames::folder(const QString &relative)
{
    const auto known = _folders.constFind(relative);
    if (known != _folders.constEnd())
        return known.value();
    Folder state{INSIDE, _programDir, QString()};
    int start = 0;
    for (;;) {
        const int slash = relative.indexOf(QLatin1Char('/'), start);
        const int end = slash < 0 ? relative.size() : slash;
        const QString prefix = relative.left(end);
        const auto it = _folders.constFind(prefix);
        if (it != _folders.constEnd())
            state = it.value();
        else
            state = *_folders.insert(prefix, step(state, relative.mid(start, end - start)));
        // Nothing below an absent or outside folder can be looked up, so the walk ends at the
        // first one.
        if (state.kind != INSIDE || slash < 0)
            break;
        start = slash + 1;
    }
    if (state.kind == ABSENT) {
        // Below a missing folder every name is as written.
        const int done = relative.indexOf(QLatin1Char('/'), start);
        // start still points at the missing component. For "a/b/c/d" with b missing, resolved is
        // "a/b" and "/c/d" is added here.
        if (done >= 0)
            state.resolved += relative.mid(done);
    }
    _folders.insert(relative, state);
    return state;
}

// The component name below the present folder parent.
ListedNames::Folder ListedNames::step(const Folder &parent, const QString &name) const
{
    const QString path = parent.real + QLatin1Char('/') + name;
    const QString below =
        parent.resolved.isEmpty() ? name : parent.resolved + QLatin1Char('/') + name;
    struct stat st;
    // lstat doesn't follow a link, so links reach their own branch below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        // Only these two errors prove that nothing is there. After another one, such as a denied
        // access, the place is unknown and counts as outside.
        if (errno == ENOENT || errno == ENOTDIR)
            return {ABSENT, QString(), below};
        return {OUTSIDE, QString(), QString()};
    }
    if (S_ISDIR(st.st_mode))
        return {INSIDE, path, below};
    if (!S_ISLNK(st.st_mode))
        return {ABSENT, QString(), below};  // a file: nothing can stand below it
    const QString target = QFileInfo(path).canonicalFilePath();
    // A link to the program directory itself resolves to the empty name, which is why a slash is
    // put in only after a name that isn't empty.
    if (target == _root)
        return {INSIDE, target, QString()};
    if (!target.isEmpty() && target.startsWith(_root + QLatin1Char('/'))
        && QFileInfo(target).isDir())
        return {INSIDE, target, target.mid(_root.size() + 1)};
    // Covers dangling links, links to files and links that lead out of the program directory.
    return {OUTSIDE, QString(), QString()};
}

// Each line holds path;size;CRC;archive size;archive CRC. One bad line fails the whole list and
// leaves entries empty, since the result is gathered apart and handed over at the end.
bool parse_files_list(const QByteArray &text, QList<FileEntry> *entries)
{
    entries->clear();
    if (text.isEmpty())
        return true;
    QList<QByteArray> lines = text.split('\n');
    // A final line break leaves one empty piece, which is dropped. Any other empty line has a
    // single field and fails.
    if (lines.last().isEmpty())
        lines.removeLast();
    QList<FileEntry> parsed;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() != 5)
            return false;
        if (fields[0].isEmpty() || fields[0].size() > maxListedPathBytes)
            return false;
        FileEntry entry;
        // Every byte is converted, a NUL included, so that none cuts the path short.
        entry.path = safe_relative_path(QString::fromUtf8(fields[0].constData(), fields[0].size()));
        if (entry.path.isEmpty())
            return false;
        if (!parse_number_field(fields[1], &entry.size)
            || !parse_number_field(fields[2], &entry.crc32)
            || !parse_number_field(fields[3], &entry.archSize)
            || !parse_number_field(fields[4], &entry.archCrc32))
            return false;
        parsed.append(entry);
    }
    *entries = parsed;
    return true;
}

bool entries_are_distinct(const QList<FileEntry> &entries, const QString &reserved)
{
    // All names are gathered first, because a clash may be with an entry further down the list.
    QSet<QString> names;
    for (const FileEntry &entry : entries) {
        if (entry.path == reserved || names.contains(entry.path))
            return false;
        names.insert(entry.path);
    }
    for (const FileEntry &entry : entries) {
        // The names used beside a file while it is updated must not be those of a listed file, or
        // one would overwrite the other.
        for (const QString &side : {entry.archivePath(), entry.newPath(), entry.savedPath()}) {
            if (names.contains(side))
                return false;
        }
        // Every folder on the way must not be a file of the list.
        int slash = entry.path.indexOf(QLatin1Char('/'));
        // For "a/b/c" this tests "a" and "a/b"; a list with both "a" and "a/b/c" would need a as
        // file and folder at once.
        while (slash > 0) {
            if (names.contains(entry.path.left(slash)))
                return false;
            slash = entry.path.indexOf(QLatin1Char('/'), slash + 1);
        }
    }
    return true;
}

QStringList parse_deleted_list(const QByteArray &text)
{
    QStringList paths;
    int start = 0;
    for (;;) {
        const int end = text.indexOf('\n', start);
        // Only lines closed by a line break count: "a\nb" gives just "a". Empty lines are kept as
        // empty paths.
        if (end < 0)
            break;
        QString path = QString::fromUtf8(text.constData() + start, end - start);
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        paths.append(path);
        start = end + 1;
    }
    return paths;
}

bool scan_program_directory(const QString &programDir, LocalFileMap *files)
{
    files->clear();
    // QDir lists a folder that can't be opened as empty; this test tells the two apart, so that
    // false never means "no files".
    DIR *dir = opendir(QFile::encodeName(programDir).constData());
    if (!dir)
        return false;
    closedir(dir);
    QSet<QString> visited;
    scan_directory(programDir, QString(), files, &visited);
    return true;
}

void compare_file_lists(QList<FileEntry> *entries, const LocalFileMap &files)
{
    // Size and CRC must both agree for a file to count as the same. Local files that the list
    // doesn't name have no effect here.
    for (FileEntry &entry : *entries) {
        const auto it = files.constFind(entry.path);
        if (it == files.constEnd())
            entry.compareState = NEW_FILE;
        else if (it->crc32 == entry.crc32 && it->size == qint64(entry.size))
            entry.compareState = SAME_FILE;
        else
            entry.compareState = CHANGED_FILE;
    }
}
