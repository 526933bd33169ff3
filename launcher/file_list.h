#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The longest path, in bytes, that a "files" line may name; a "deleted" line is held to it too.
constexpr int maxListedPathBytes = 259;

// Whether a file of the release differs from the installed one.
enum CompareState {
    SAME_FILE = 0,
    CHANGED_FILE = 1,
    NEW_FILE = 2,
};

// How far the update of one file has got; a rollback undoes the steps from the highest down.
enum ApplyState {
    QUEUED_STATE = 0,     // the archive must be downloaded
    ARCHIVE_STATE = 1,    // the archive is present and valid
    UNPACKED_STATE = 2,   // the new file is unpacked and verified
    SAVED_STATE = 3,      // the old file was moved to the saved file
    PLACED_STATE = 4,     // the new file is in place
};

// One line of the server's "files" list. Paths are relative to the program directory, with "/"
// between components.
struct FileEntry {
    QString path;
    CompareState compareState = NEW_FILE;
    quint32 size = 0;
    quint32 crc32 = 0;
    quint32 archSize = 0;
    quint32 archCrc32 = 0;
    ApplyState applyState = QUEUED_STATE;
    // Set when the swap starts: an old file exists, at the target or (after an interrupted
    // update) already as the saved file.
    bool hasOld = false;

    // Side files beside the target: the archive as downloaded, the unpacked new file and the
    // old file moved aside.
    QString archivePath() const { return path + QStringLiteral(".gz"); }
    QString newPath() const { return path + QStringLiteral(".1"); }
    QString savedPath() const { return path + QStringLiteral(".2"); }
};

struct LocalFile {
    qint64 size = 0;
    quint32 crc32 = 0;
};

using LocalFileMap = QHash<QString, LocalFile>;

// The path as a relative path below the program directory with "/" separators ("\\" is taken as
// a separator too), or an empty text when it is empty, absolute, holds a control character, or
// has a "." or ".." component or an empty one, so that no list from the server can reach outside
// the program directory or name a file other than the one it shows.
QString safe_relative_path(const QString &path);

// The length of text in UTF-8, in bytes, counted without converting it.
int utf8_length(const QString &text);

// True when programDir/relativePath, with every symbolic link on the part of it that exists
// resolved, still lies inside programDir.
bool stays_inside(const QString &programDir, const QString &relativePath);

// Where the names of the server's lists lead in the program directory. The folders on a name's
// way are resolved, links included (as the system follows them when the name is used), but not
// its last component, which the update replaces or removes itself: so a name that reaches a file
// of the program under another name ("self/qrl" where "self" links to the folder itself) is told
// by the name it resolves to. Each folder is looked at once, from the program directory down,
// and the walk stops at the first component that is missing (nothing below it can be a link).
class ListedNames
{
public:
    explicit ListedNames(const QString &programDir);

    enum Kind {
        OUTSIDE,  // the name leads out of the program directory (or can't be told)
        ABSENT,   // inside, but a folder on its way is missing: nothing stands at the name
        INSIDE,   // inside, every folder on its way there
    };
    struct Place {
        Kind kind = OUTSIDE;
        QString resolved;  // relative to the program directory, "/" separators
    };
    // relative must be a safe relative path (see safe_relative_path).
    Place place(const QString &relative);

private:
    struct Folder {
        Kind kind;
        QString real;      // where a present folder is
        QString resolved;  // its name relative to the program directory; empty for the top
    };
    Folder folder(const QString &relative);
    Folder step(const Folder &parent, const QString &name) const;

    QString _programDir;
    QString _root;
    QHash<QString, Folder> _folders;
};

// Parses the "files" list: lines "path;size;crc32;archSize;archCrc32" separated by "\n" (the
// last may lack it). Any fault in any line rejects the whole list (false).
bool parse_files_list(const QByteArray &text, QList<FileEntry> *entries);

// True when no two entries name the same file, no entry names another's side file, no entry
// lies below another one (which would have to be a file and a directory at once), and none is
// named reserved, so that the swap of one entry can't touch another.
bool entries_are_distinct(const QList<FileEntry> &entries, const QString &reserved);

// The "deleted" list: one path per line, each ended by "\n"; text after the last "\n" is
// ignored. Paths are returned as written, with "\\" turned into "/".
QStringList parse_deleted_list(const QByteArray &text);

// Every regular file below programDir by its relative path, with size and CRC-32. Symbolic
// links are not listed, and followed only to folders that stay inside programDir (each folder
// once); files and subdirectories that can't be read are left out. False only when programDir
// itself can't be listed.
bool scan_program_directory(const QString &programDir, LocalFileMap *files);

// Sets each entry's compare state against the scan: new when missing, same when size and
// CRC-32 match, else changed. Paths compare exactly.
void compare_file_lists(QList<FileEntry> *entries, const LocalFileMap &files);
