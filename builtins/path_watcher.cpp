#include "path_watcher.h"

#include "file_names.h"
#include "registry.h"
#include "search_path_file.h"
#include "working_directory.h"

#include "assertion.h"
#include "error_codes.h"
#include "error_record.h"
#include "file_reader.h"
#include "function.h"
#include "function_map.h"
#include "machine.h"
#include "native_path.h"
#include "output.h"
#include "compile_state.h"
#include "parser_interface.h"
#include "program_dir.h"
#include "script.h"
#include "virtual_machine.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

PathWatcher *pathWatcher = nullptr;

// The built-ins hold the identifiers 0 up to the number of entries of the global map, without a
// gap, so walking them lists every built-in once.
PathWatcher::PathWatcher()
{
    register_builtin_functions();
    const int count = globalFunctionMap.size();
    for (int id = 0; id < count; ++id) {
        const String &name = function_name(id);
        _functionInfoList.insert(QString::fromLatin1(name.str(), int(name.length())), globalFunctionMap.find(id));
    }
}

// Shutdown: nothing calls a function after this. The function-info list is not told about the
// units going; the global map forgets every record before the built-ins' records are freed.
PathWatcher::~PathWatcher()
{
    for (const CompiledFile &file : qAsConst(_scriptHash))
        delete file.script;
    _scriptHash.clear();
    qDeleteAll(_dirHash);
    _dirHash.clear();
    release_dropped_units();
    globalFunctionMap.clear();
    delete_function_entries();
}

void PathWatcher::setMachine(Machine *machine)
{
    _machine = machine;
}

void PathWatcher::setVirtualMachine(VirtualMachine *virtualMachine)
{
    _virtualMachine = virtualMachine;
}

QStringList PathWatcher::directories() const
{
    QList<const Dir *> dirs;
    for (const Dir *dir : _dirHash)
        dirs << dir;
    std::sort(dirs.begin(), dirs.end(), [](const Dir *a, const Dir *b) { return a->_order < b->_order; });
    QStringList paths;
    for (const Dir *dir : dirs)
        paths << dir->_path;
    return paths;
}

QStringList PathWatcher::compiledFiles() const
{
    QStringList files = _scriptHash.keys();
    files.sort();
    return files;
}

// ---- Rescans ---------------------------------------------------------------------------------

// Directories that left the search path go with their functions; the others get their place in
// the path and are listed again, so only new and changed files are compiled.
void PathWatcher::update()
{
    QStringList list;
    if (!readPathFile(list))
        return;

    const QSet<QString> wanted(list.begin(), list.end());
    for (const QString &path : _dirHash.keys()) {
        if (!wanted.contains(path))
            removeDirectory(path);
    }

    QSet<QString> seen;
    int order = 0;
    for (const QString &path : qAsConst(list)) {
        if (seen.contains(path))
            continue;
        seen.insert(path);
        Dir *dir = _dirHash.value(path);
        if (!dir) {
            dir = new Dir;
            dir->_path = path;
            dir->_order = order;
            _dirHash.insert(path, dir);
            addDirectory(dir);
        } else {
            QRL_ASSERT(dir->_path == path);
            dir->_order = order;
            scanDirectory(dir);
        }
        ++order;
    }

    _functionInfoList.refresh();
    reportErrors();
}

// An entry is the bytes of its line: a folder whose name is not valid UTF-8 is found by them,
// and one holding a NUL byte names no folder at all.
bool PathWatcher::readPathFile(QStringList &list)
{
    QList<QByteArray> entries;
    PathFileRead read;
    switch (read_path_file_lines(entries, &read)) {
    case PathFileStatus::Ok: break;
    case PathFileStatus::NoProgramDirectory: return false;
    case PathFileStatus::NotAFile: raiseAbout(ERR_NOT_A_FILE, path_file_path()); return false;
    case PathFileStatus::CantOpen:
    case PathFileStatus::WriteFailed:
        // A program folder that can't be searched hides the file: the folder is what to mend,
        // and it is named once, not the file it hides.
        if (read.error.code == ERR_CANT_OPEN_FILE_TO_READ && !program_dir_searchable()) {
            raiseAbout(ERR_CANT_OPEN_DIRECTORY_TO_READ, program_dir_path());
            return false;
        }
        if (read.error.code == ERR_FILE_TOO_LARGE || read.error.code == ERR_NOT_ENOUGH_MEMORY)
            raiseAbout(read.error.code, path_file_path());
        else
            raiseAbout(ERR_CANT_OPEN_PATH_FILE, path_file_path(), read.error.cause);
        return false;
    }
    // Lines that name no folder (NUL bytes, what a crash leaves) are said once.
    if (read.damaged)
        raiseAbout(ERR_DAMAGED_PATH_FILE, path_file_path());
    for (const QByteArray &entry : qAsConst(entries)) {
        if (entry.isEmpty())
            continue;
        // A relative entry is taken relative to the process's directory.
        const QString text = path_from_bytes(String(entry.constData(), unsigned(entry.size())));
        switch (native_entry(entry)) {
        case NativeEntry::Missing:
            raiseAbout(ERR_DIRECTORY_DOESNT_EXIST, text);
            break;
        case NativeEntry::File:
        case NativeEntry::Other:
            raiseAbout(ERR_NOT_A_DIRECTORY, text);
            break;
        case NativeEntry::Directory: {
            const QByteArray canonical = native_canonical_path(entry);
            if (canonical.isEmpty()) // gone since it was looked at
                raiseAbout(ERR_DIRECTORY_DOESNT_EXIST, text);
            else if (!native_readable(entry))
                raiseAbout(ERR_CANT_OPEN_DIRECTORY_TO_READ, text);
            else
                list << native_path_text(canonical);
            break;
        }
        }
    }
    return true;
}

// Hidden files are left out; the order is by name ignoring case (then by the name's bytes, so
// that names differing only in case come in one order).
QStringList PathWatcher::listDirectory(const QString &path) const
{
    const QByteArray directory = native_path_bytes(path);
    struct Entry
    {
        QString folded;
        QByteArray name;
    };
    std::vector<Entry> entries;
    for (const QByteArray &name : native_directory_entries(directory, NativeEntry::File)) {
        if (name.startsWith('.') || !name.endsWith("." + scriptSuffix.toLatin1()))
            continue;
        entries.push_back({native_path_text(name).toLower(), name});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int order = a.folded.compare(b.folded);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    QStringList files;
    for (const Entry &entry : entries)
        files << native_path_text(native_child_path(directory, entry.name));
    return files;
}

void PathWatcher::addDirectory(Dir *dir)
{
    const QStringList files = listDirectory(dir->_path);
    _dirFiles.insert(dir->_path, files);
    for (const QString &file : files)
        compileFile(file, dir);
}

void PathWatcher::scanDirectory(Dir *dir)
{
    const auto found = _dirFiles.find(dir->_path);
    if (found == _dirFiles.end())
        return;
    const QStringList old = found.value();
    const QStringList now = listDirectory(dir->_path);
    const QSet<QString> oldSet(old.begin(), old.end());
    const QSet<QString> nowSet(now.begin(), now.end());

    for (const QString &file : now) {
        if (oldSet.contains(file))
            continue;
        // Saved by the program since the last listing: compiled already, unless it changed.
        if (_scriptHash.contains(file))
            updateFile(file, dir);
        else
            compileFile(file, dir);
    }
    for (const QString &file : old) {
        if (!nowSet.contains(file))
            removeFile(file);
    }
    for (const QString &file : old) {
        if (nowSet.contains(file))
            updateFile(file, dir);
    }
    _dirFiles.insert(dir->_path, now);
}

void PathWatcher::removeDirectory(const QString &path)
{
    const auto found = _dirFiles.find(path);
    if (found == _dirFiles.end())
        return;
    const QStringList files = found.value();
    for (const QString &file : files)
        removeFile(file);
    // Files compiled since the last listing.
    Dir *dir = _dirHash.value(path);
    QStringList others;
    for (auto it = _scriptHash.cbegin(); it != _scriptHash.cend(); ++it) {
        if (it.value().dir == dir)
            others << it.key();
    }
    for (const QString &file : qAsConst(others))
        removeFile(file);
    for (auto it = _failedFiles.begin(); it != _failedFiles.end();) {
        if (QFileInfo(it.key()).path() == path)
            it = _failedFiles.erase(it);
        else
            ++it;
    }
    _dirFiles.remove(path);
    _dirHash.remove(path);
    delete dir;
}

// ---- Files -----------------------------------------------------------------------------------

// The file is read by the scanner as a script file; the compiler's global state (the current
// unit, the input, interactive mode) is put back afterwards, since a command may be running.
void PathWatcher::compileFile(const QString &path, Dir *dir)
{
    removeFile(path);
    ++_compileCount;

    // Taken before the file is read: a change made while it is compiled shows at the next rescan.
    const QByteArray name = native_path_bytes(path);
    const QDateTime time = native_modified(name);
    // A function file is read as any other: a pipe or a device named *.l would block or never
    // end the rescan.
    ReadStatus status;
    const int fd = open_regular_file_descriptor(path, status);
    FILE *file = fd < 0 ? nullptr : ::fdopen(fd, "r");
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        if (status == ReadStatus::Marked) {
            // Never compiled as part new and part old (a save in place that was cut off leaves a
            // zero byte first): tried again once the file changes.
            const FileError error = read_error(status, 0, path);
            raiseAbout(error.code, path, error.cause);
            _failedFiles.insert(path, time);
            return;
        }
        raiseAbout(status == ReadStatus::NotAFile   ? ERR_NOT_A_FILE
                   : status == ReadStatus::TooLarge ? ERR_FILE_TOO_LARGE
                                                    : ERR_CANT_OPEN_FILE_TO_READ,
                   path);
        _failedFiles.insert(path, QDateTime());
        return;
    }

    const bool savedInteractive = ScannerInput::isInteractive();
    FILE *savedInput = yyin;

    Script *script = new Script;
    script->setFileName(path);
    yyin = file;
    ScannerInput::setInteractive(false);
    clear_state_stack();
    reset_scanner();

    CompileState compilation(*script);
    const int parsed = compilation.parse();
    std::fclose(file);
    yyin = savedInput;

    if (parsed != 0) {
        // A specific compile error has been reported by the compiler already.
        if (compilation.isOk()) {
            ErrorRecord error(ERR_SYNTAX_ERROR, int(compilation.currentLine()));
            error.fileName = path;
            error.token = compilation.sourceLine();
            raise(error);
        }
        delete script;
        _failedFiles.insert(path, time);
    } else {
        script->setFileTime(time);
        _functionInfoList.addFileFunctions(script, dir);
        _scriptHash.insert(path, CompiledFile{script, dir});
        _failedFiles.remove(path);
    }

    clear_state_stack();
    reset_scanner();
    ScannerInput::setInteractive(savedInteractive);
}

void PathWatcher::removeFile(const QString &path)
{
    _failedFiles.remove(path);
    const auto found = _scriptHash.find(path);
    if (found == _scriptHash.end())
        return;
    Script *script = found.value().script;
    QRL_ASSERT(script != 0);
    _functionInfoList.removeScriptFunctions(script);
    _scriptHash.erase(found);
    releaseScript(script);
}

// A file seen by the previous listing and still there: compiled again when its modification
// time changed. A file whose compilation failed is tried again once its time changes, and one
// that the program removed and something else put back is compiled anew.
void PathWatcher::updateFile(const QString &path, Dir *dir)
{
    const QDateTime time = native_modified(native_path_bytes(path));
    const auto found = _scriptHash.constFind(path);
    if (found == _scriptHash.cend()) {
        const auto failed = _failedFiles.constFind(path);
        if (failed == _failedFiles.cend() || failed.value() != time)
            compileFile(path, dir);
        return;
    }
    QRL_ASSERT(found.value().script != 0);
    if (found.value().script->fileTime() == time)
        return;
    compileFile(path, dir);
}

void PathWatcher::releaseScript(Script *script)
{
    if (_machine && _machine->isRunning())
        release_after_run(script);
    else
        delete script;
}

QString PathWatcher::fileKey(const QString &path)
{
    const QByteArray bytes = native_path_bytes(path);
    const int slash = bytes.lastIndexOf('/');
    // A relative name is taken relative to the process's directory.
    const QByteArray directory = native_canonical_path(slash < 0 ? QByteArray(".") : bytes.left(qMax(slash, 1)));
    if (directory.isEmpty())
        return QString();
    return native_path_text(native_child_path(directory, bytes.mid(slash + 1)));
}

bool PathWatcher::isScriptFile(const QString &path)
{
    return QFileInfo(path).suffix() == scriptSuffix;
}

Dir *PathWatcher::watchedDirectory(const QString &key) const
{
    return _dirHash.value(QFileInfo(key).path());
}

void PathWatcher::fileSaved(const QString &path)
{
    if (!isScriptFile(path))
        return;
    const QString key = fileKey(path);
    Dir *dir = key.isEmpty() ? nullptr : watchedDirectory(key);
    if (!dir)
        return;
    compileFile(key, dir);
    _functionInfoList.refresh();
    clearErrors();
    // Compile errors show at once; during a run they are printed after it.
    if (!consoleOutput.isEmpty() && _virtualMachine)
        _virtualMachine->flushOutput();
}

void PathWatcher::fileRemoved(const QString &path)
{
    const QString key = fileKey(path);
    if (key.isEmpty() || !watchedDirectory(key))
        return;
    removeFile(key);
    _functionInfoList.refresh();
    clearErrors();
}

// ---- Reports ---------------------------------------------------------------------------------

void PathWatcher::raise(const ErrorRecord &record)
{
    if (_machine)
        _machine->raiseError(record);
    else
        consoleOutput.addError(record);
}

// Like every error of the engine, one about a file or directory takes the machine's current
// line and script file.
void PathWatcher::raiseAbout(int code, const QString &text, const QString &cause)
{
    ErrorRecord record(code, _machine ? _machine->line() : 0);
    record.text = text;
    record.cause = cause;
    if (_machine) {
        record.fileName = _machine->fileName();
        _machine->raiseError(record);
        return;
    }
    consoleOutput.addError(record);
}

void PathWatcher::reportErrors()
{
    for (const ErrorRecord &record : qAsConst(_functionInfoList.errors()))
        raise(record);
    clearErrors();
}

void PathWatcher::clearErrors()
{
    _functionInfoList.clearErrors();
}
