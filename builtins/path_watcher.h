#pragma once

#include "function_info_list.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

class Machine;
class Script;
class VirtualMachine;
struct ErrorRecord;

// Keeps the user functions of the search path compiled: a full rescan at start and whenever a
// run or the preferences ask for it, and one file at once when the program itself saves,
// copies, moves or deletes it. Nothing watches the file system: changes that other programs
// make are seen at the next rescan, where a file counts as changed when its modification time
// differs from the one it was compiled with. Constructing it registers the built-ins (before
// any other name gets a function identifier) and lists them in the function-info list.
//
// Directories are known by their canonical paths and files by their canonical directory plus
// their name, so a path reached through a symbolic link or written relative to somewhere is
// one entry. Only files named "*.l" (case-sensitively) are compiled. Paths are the text of their
// bytes (native_path_text), and every look at the file system goes through those bytes, so a
// folder whose name is not valid UTF-8 is watched like any other.
class PathWatcher
{
public:
    PathWatcher();
    ~PathWatcher();
    PathWatcher(const PathWatcher &) = delete;
    PathWatcher &operator=(const PathWatcher &) = delete;

    // The error sink of every report, and the host that prints them.
    void setMachine(Machine *machine);
    void setVirtualMachine(VirtualMachine *virtualMachine);

    // Full rescan of the search path; reports errors and replaced functions.
    void update();
    // The program has just written / deleted the file `path` (during a run on the worker
    // thread, from cp, mv and rm). Replacement warnings are not reported here.
    void fileSaved(const QString &path);
    void fileRemoved(const QString &path);

    // What the watcher holds, for tests: the watched directories, and the compiled files.
    QStringList directories() const;
    QStringList compiledFiles() const;
    // Number of script files compiled so far (successfully or not).
    int compileCount() const { return _compileCount; }

private:
    struct CompiledFile
    {
        Script *script = nullptr;
        Dir *dir = nullptr;
    };

    // The search path as canonical paths of usable directories (errors raised for the rest).
    bool readPathFile(QStringList &list);
    void compileFile(const QString &path, Dir *dir);
    void removeFile(const QString &path);
    void updateFile(const QString &path, Dir *dir);
    void addDirectory(Dir *dir);
    void scanDirectory(Dir *dir);
    void removeDirectory(const QString &path);
    // The "*.l" files of a directory as file keys, hidden ones left out, in listing order.
    QStringList listDirectory(const QString &path) const;
    // The key of a file: the canonical path of its directory, "/", its name; empty when the
    // directory does not exist.
    static QString fileKey(const QString &path);
    static bool isScriptFile(const QString &path);
    // The watched directory of a file key, or null.
    Dir *watchedDirectory(const QString &key) const;
    // Frees a compiled unit now, or after the run when code is running (it may be executing one
    // of the unit's functions).
    void releaseScript(Script *script);
    void raise(const ErrorRecord &record);
    // `code` about a file or directory named by `text`.
    void raiseAbout(int code, const QString &text, const QString &cause = QString());
    void reportErrors();
    void clearErrors();

    Machine *_machine = nullptr;
    VirtualMachine *_virtualMachine = nullptr;
    FunctionInfoList _functionInfoList;
    QHash<QString, CompiledFile> _scriptHash;
    QHash<QString, Dir *> _dirHash;
    QHash<QString, QStringList> _dirFiles;
    // Files whose last compilation failed, with their modification time then (invalid when the
    // file could not be read): a rescan tries them again once the time changes.
    QHash<QString, QDateTime> _failedFiles;
    int _compileCount = 0;
};

// The one path watcher; null until the host made it.
extern PathWatcher *pathWatcher;
