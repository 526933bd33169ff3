// File-system, file query and editor commands.
#include "builtin_table.h"
#include "function_info_list.h"

#include "command_support.h"
#include "path_watcher.h"
#include "working_directory.h"

#include "pattern_match.h"

#include "argument_list.h"
#include "call_context.h"
#include "machine.h"
#include "run_requests.h"
#include "run_services.h"
#include "script.h"

#include "error_codes.h"
#include "file_reader.h"
#include "file_writer.h"
#include "function.h"
#include "function_map.h"
#include "variable.h"
#include "vector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace commands;

// Entry information of a name given to a command, against the working directory.
QFileInfo entry_of(const String &name)
{
    return QFileInfo(workingDirectory, path_from_bytes(name));
}

// An entry counts as present when it exists or is a link, dangling or not.
bool is_present(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// Which entries a listing takes: those matching the patterns given (none when no pattern is
// given), or every entry (`ls` without arguments, the one listing of everything).
enum class Listing { Matching, Everything };

// The entries of the working directory whose names match one of the wildcard patterns: files,
// directories and links (a link to nothing too, so that it can be removed), no "." or "..", no
// hidden entries, no pipes, devices or sockets (unless `withSpecialFiles`: cp and mv name them,
// to refuse or move them), sorted by name ignoring case. An empty list of patterns matches
// nothing: a list of names that came out empty (`rm(ls("*.tmp"))` where nothing matched) must
// never stand for every file. Names and patterns are matched as the bytes they are, so a name
// that is not valid UTF-8 is listed and matched like any other. Matching is case-sensitive, so
// "a.txt" never names "A.TXT". A pattern with a directory part matches nothing.
QStringList matching_entries(const std::vector<String> &patterns, bool withSpecialFiles = false,
                             Listing listing = Listing::Matching)
{
    if (patterns.empty() && listing == Listing::Matching)
        return QStringList();
    std::vector<QByteArray> filters;
    filters.reserve(patterns.size());
    // A NUL stands for itself (U+2400), as in every other name a command is given.
    for (const String &pattern : patterns)
        filters.push_back(QFile::encodeName(path_from_bytes(pattern)));
    const QByteArray folder = QFile::encodeName(workingDirectory.absolutePath());
    QStringList entries;
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return entries;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        bool matched = listing == Listing::Everything;
        for (const QByteArray &filter : filters) {
            if (::fnmatch(filter.constData(), name.constData(), FNM_NOESCAPE) == 0) {
                matched = true;
                break;
            }
        }
        if (!matched)
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat info;
        if (::stat(path.constData(), &info) == 0) {
            if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !withSpecialFiles)
                continue;
        } else if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            continue;
        }
        entries << QFile::decodeName(name);
    }
    ::closedir(directory);
    std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return entries;
}

void notify_saved(const QString &path)
{
    if (pathWatcher)
        pathWatcher->fileSaved(path);
}

void notify_removed(const QString &path)
{
    if (pathWatcher)
        pathWatcher->fileRemoved(path);
}

// The names of the arguments of a stack-walking command, the last argument's first. An empty
// matrix ends the gathering (the arguments before it are not used); any other value that
// carries no names records `badArgument`.
bool gather_from_top(CommandArguments &arguments, int badArgument,
                     std::vector<String> &names)
{
    for (unsigned k = arguments.count; k-- > 0;) {
        const Variable &argument = arguments[k];
        if (holds_names(argument)) {
            append_names(argument, names);
        } else if (is_untyped_matrix(argument)) {
            break;
        } else {
            arguments.drop();
            return arguments.fail(badArgument);
        }
    }
    return true;
}

// ---- cd, pwd ------------------------------------------------------------------------------------

// Makes `directory` the working directory unless it leaves the confinement root.
bool enter_directory(const QDir &directory)
{
    if (!directory.exists() || !file_name_allowed(directory.absolutePath()))
        return false;
    workingDirectory = directory;
    return true;
}

bool cd_function(CallContext *context)
{
    CommandArguments arguments(context);
    if (arguments.count == 0) {
        if (!enter_directory(QDir(QDir::homePath())))
            return arguments.fail(ERR_CANT_CHANGE_DIRECTORY);
        arguments.replaceBy(currentDirectoryPath());
        return true;
    }
    if (!arguments.checkCount(0, 1)) {
        arguments.drop();
        return false;
    }
    if (arguments[0].type() != STRING_TYPE) {
        arguments.drop();
        return arguments.fail(ERR_BAD_CD_ARG);
    }
    QString name = path_from_bytes(arguments[0].getString());
    arguments.drop();
    if (name.isEmpty()) {
        arguments.replaceBy(currentDirectoryPath());
        return true;
    }
    const int tilde = name.indexOf(QLatin1Char('~'));
    if (tilde >= 0)
        name.replace(tilde, 1, QDir::homePath());

    const QFileInfo info(workingDirectory, name);
    if (!info.exists())
        return arguments.fail(ERR_DIRECTORY_DOESNT_EXIST, info.absoluteFilePath());
    if (!info.isDir())
        return arguments.fail(ERR_NOT_A_DIRECTORY, info.canonicalFilePath());
    QDir directory = workingDirectory;
    if (!directory.cd(name) || !enter_directory(directory))
        return arguments.fail(ERR_CANT_CHANGE_DIRECTORY);
    arguments.replaceBy(currentDirectoryPath());
    return true;
}

bool pwd_function(CallContext *context)
{
    CommandArguments arguments(context);
    if (!arguments.checkCount(0)) {
        arguments.drop();
        return false;
    }
    arguments.replaceBy(currentDirectoryPath());
    return true;
}

// ---- ls -------------------------------------------------------------------------------------------

// A column of the entry names, or the empty matrix; null after "Not enough memory".
bool name_column(const CallArguments &arguments, const QStringList &entries, Variable &result)
{
    if (entries.isEmpty()) {
        result = empty_matrix();
        return true;
    }
    const unsigned n = unsigned(entries.size());
    // Held by a unique_ptr while the names are made: a name that can't be allocated ends the run
    // with "Not enough memory", and the names made so far go with the block.
    std::unique_ptr<String[]> elements(allocate_elements<String>(n, 1));
    if (!elements)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    for (unsigned i = 0; i < n; ++i)
        elements[i] = bytes_from_path(entries.at(int(i)));
    Vector column(STRING_TYPE, elements.release(), n);
    column.setSize(n, 1);
    result = Variable(std::move(column));
    return true;
}

// Without arguments every entry; with arguments the entries that their names match, so that
// arguments whose names came out empty (only empty matrices) list nothing.
bool ls_function(CallContext *context)
{
    CommandArguments arguments(context);
    const Listing listing = arguments.count == 0 ? Listing::Everything : Listing::Matching;
    std::vector<String> filters;
    for (unsigned k = arguments.count; k-- > 0;) {
        const Variable &argument = arguments[k];
        if (holds_names(argument)) {
            append_names(argument, filters);
        } else if (!is_untyped_matrix(argument)) {
            arguments.drop();
            return arguments.fail(ERR_BAD_LS_ARG);
        }
    }
    Variable result;
    if (!name_column(arguments, matching_entries(filters, false, listing), result)) {
        arguments.drop();
        return false;
    }
    arguments.replaceBy(result);
    return true;
}

// ---- mkdir, rmdir ---------------------------------------------------------------------------------

// The name a message gives an entry: a link is named itself (the command was given the link,
// and can't remove a folder through it), anything else by its canonical path.
QString shown_entry(const QFileInfo &info)
{
    return info.isSymLink() ? info.absoluteFilePath() : info.canonicalFilePath();
}

// Failures of single names are reported and make the result false; the run goes on.
bool make_directory(const CallArguments &arguments, const String &name)
{
    const QFileInfo info = entry_of(name);
    if (info.exists())
        return arguments.fail(info.isDir() ? ERR_DIRECTORY_ALREADY_EXISTS : ERR_FILE_ALREADY_EXISTS,
                              shown_entry(info));
    const QString path = info.absoluteFilePath();
    if (!file_name_allowed(path) || !QDir().mkdir(path))
        return arguments.fail(ERR_CANT_CREATE_DIRECTORY, path);
    return true;
}

// True when the directory is the working directory or one of its ancestors ("", "." and ".."
// name such directories): removing it would leave every relative name without a place.
bool holds_working_directory(const QFileInfo &directory)
{
    const QString target = directory.canonicalFilePath();
    const QString current = workingDirectory.canonicalPath();
    if (target.isEmpty() || current.isEmpty())
        return false;
    if (current == target)
        return true;
    const QString prefix = target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/');
    return current.startsWith(prefix);
}

bool remove_directory(const CallArguments &arguments, const String &name)
{
    const QFileInfo info = entry_of(name);
    if (!info.exists())
        return arguments.fail(ERR_DIRECTORY_DOESNT_EXIST, info.absoluteFilePath());
    if (!info.isDir())
        return arguments.fail(ERR_NOT_A_DIRECTORY, shown_entry(info));
    const QString path = info.absoluteFilePath();
    if (!file_name_allowed(path) || holds_working_directory(info) || !QDir().rmdir(path))
        return arguments.fail(ERR_CANT_REMOVE_DIRECTORY, shown_entry(info));
    return true;
}

bool directory_command(CallContext *context, int badArgument,
                       bool (*each)(const CallArguments &, const String &))
{
    CommandArguments arguments(context);
    if (!arguments.checkCount(1, CallArguments::unlimited))
        return false;
    std::vector<String> names;
    if (!gather_from_top(arguments, badArgument, names))
        return false;
    bool all = true;
    for (const String &name : names)
        all = each(arguments, name) && all;
    arguments.replaceBy(Variable(all));
    return true;
}

bool mkdir_function(CallContext *context)
{
    return directory_command(context, ERR_BAD_MKDIR_ARG, make_directory);
}

bool rmdir_function(CallContext *context)
{
    return directory_command(context, ERR_BAD_RMDIR_ARG, remove_directory);
}

// ---- rm, cp, mv -----------------------------------------------------------------------------------

bool star_among_others(const std::vector<String> &names)
{
    if (names.size() < 2)
        return false;
    for (const String &name : names)
        if (name.length() == 1 && name.str()[0] == '*')
            return true;
    return false;
}

bool rm_function(CallContext *context)
{
    CommandArguments arguments(context);
    if (!arguments.checkCount(1, CallArguments::unlimited))
        return false;
    std::vector<String> names;
    if (!gather_from_top(arguments, ERR_BAD_RM_ARG, names))
        return false;
    if (star_among_others(names)) {
        arguments.drop();
        return arguments.fail(ERR_STAR_PARAM_NOT_ALONE);
    }
    const QStringList entries = matching_entries(names);
    if (entries.isEmpty()) {
        arguments.replaceBy(Variable(false));
        return arguments.fail(ERR_EMPTY_VECTOR);
    }
    bool all = true;
    for (const QString &entry : entries) {
        const QString path = workingDirectory.absoluteFilePath(entry);
        if (!is_present(QFileInfo(path))) {
            arguments.fail(ERR_FILE_DOESNT_EXIST, path);
            all = false;
        } else if (!file_name_allowed(path) || ::unlink(QFile::encodeName(path).constData()) != 0) {
            arguments.fail(ERR_CANT_REMOVE_FILE, path);
            all = false;
        } else {
            notify_removed(path);
        }
    }
    arguments.replaceBy(Variable(all));
    return true;
}

// What one copy or move ran into: nothing (code 0), a source that is no regular file
// (ERR_NOT_A_FILE, about the source), or a failure (-1) with the system's cause.
struct Transfer
{
    int code = 0;
    QString cause;
};

Transfer transfer_failure(const QString &cause)
{
    return {-1, cause};
}

// Copies the regular file `source` (links followed) to `destination` through the checked writer:
// anything else is refused before it is opened (a pipe would block the run, a device never
// end), and a copy cut short (a full disk) leaves nothing at the destination. The copy gets the
// source's permissions. A folder is not copied.
Transfer copy_regular_file(const QString &source, const QString &destination)
{
    ReadStatus status;
    int error = 0;
    // Copied byte for byte, whatever its first byte.
    const int in = open_regular_file_descriptor(source, status, std::numeric_limits<qint64>::max(), &error,
                                                LeadingZero::Read);
    if (in < 0) {
        if (status == ReadStatus::NotAFile)
            return QFileInfo(source).isDir() ? transfer_failure(system_error_text(EISDIR)) : Transfer{ERR_NOT_A_FILE, {}};
        return transfer_failure(read_error(status, error).cause);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat info;
    if (::fstat(in, &info) != 0)
        return transfer_failure(system_error_text(errno));
    FileWriter out(destination);
    if (!out.open())
        return transfer_failure(out.error().cause);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return transfer_failure(system_error_text(errno));
        if (got == 0)
            break;
        if (out.write(buffer, got) != got)
            break;
    }
    if (!out.commit())
        return transfer_failure(out.error().cause);
    ::chmod(QFile::encodeName(destination).constData(), info.st_mode & 07777);
    return Transfer();
}

// Moves `source` to `destination`: renamed on the same file system; to another one a regular
// file is copied whole and the source removed after, and a copy that can't be completed (or a
// source that can't be removed) leaves no copy behind.
Transfer move_entry(const QString &source, const QString &destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::rename(from.constData(), to.constData()) == 0)
        return Transfer();
    if (errno != EXDEV)
        return transfer_failure(system_error_text(errno));
    const Transfer copied = copy_regular_file(source, destination);
    if (copied.code != 0)
        return copied;
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        return transfer_failure(system_error_text(error));
    }
    return Transfer();
}

// One copy or move; false after reporting the failure about `destination`, with its cause (or,
// for a source that is no regular file, about the source).
bool transfer(const CallArguments &arguments, bool move, const QString &source, const QString &destination)
{
    Transfer outcome{-1, {}};
    if (file_name_allowed(destination) && (!move || file_name_allowed(source)))
        outcome = move ? move_entry(source, destination) : copy_regular_file(source, destination);
    if (outcome.code == ERR_NOT_A_FILE)
        return arguments.fail(ERR_NOT_A_FILE, source);
    if (outcome.code != 0) {
        FileError error;
        error.code = move ? ERR_CANT_MOVE_FILE : ERR_CANT_COPY_FILE;
        error.cause = outcome.cause;
        arguments.context->machine->setFileError(destination, error);
        return false;
    }
    if (move)
        notify_removed(source);
    notify_saved(destination);
    return true;
}

// cp and mv: sources (names or wildcard patterns), then the target. An existing destination is
// never overwritten.
bool copy_or_move(CallContext *context, bool move)
{
    ArgumentList arguments(context);
    const unsigned n = arguments.count;
    if (!arguments.checkCount(2, CallArguments::unlimited))
        return false;
    for (unsigned k = 0; k + 1 < n; ++k) {
        const Variable &source = *arguments.args[k];
        if (!holds_names(source)) {
            return arguments.failType(STRING_TYPE, element_type_of(source), k);
        }
    }
    if (!arguments.checkType(STRING_TYPE, n - 1))
        return false;

    const QFileInfo target = entry_of(arguments.args[n - 1]->getString());
    const QString targetPath = target.absoluteFilePath();
    if (n > 2) {
        if (!target.exists())
            return arguments.fail(ERR_DIRECTORY_DOESNT_EXIST, targetPath);
        if (!target.isDir())
            return arguments.fail(ERR_NOT_A_DIRECTORY, targetPath);
    }

    std::vector<String> names;
    for (unsigned k = 0; k + 1 < n; ++k)
        append_names(*arguments.args[k], names);
    if (move && star_among_others(names))
        return arguments.fail(ERR_STAR_PARAM_NOT_ALONE);
    const QStringList entries = matching_entries(names, true);
    if (entries.isEmpty())
        return arguments.fail(ERR_EMPTY_VECTOR);

    if (target.isDir()) {
        bool all = true;
        for (const QString &entry : entries) {
            const QString source = workingDirectory.absoluteFilePath(entry);
            const QString destination = targetPath + QLatin1Char('/') + entry;
            if (is_present(QFileInfo(destination))) {
                arguments.fail(ERR_FILE_ALREADY_EXISTS, destination);
                all = false;
            } else if (!transfer(arguments, move, source, destination)) {
                all = false;
            }
        }
        arguments.result = Variable(all);
        return true;
    }

    if (entries.size() > 1)
        return arguments.fail(ERR_NOT_A_DIRECTORY, targetPath);
    if (is_present(target))
        return arguments.fail(ERR_FILE_ALREADY_EXISTS, targetPath);
    const QString source = workingDirectory.absoluteFilePath(entries.first());
    arguments.result = Variable(transfer(arguments, move, source, targetPath));
    return true;
}

bool cp_function(CallContext *context)
{
    return copy_or_move(context, false);
}

bool mv_function(CallContext *context)
{
    return copy_or_move(context, true);
}

// ---- exists, fn_exists, grep ----------------------------------------------------------------------

// True for a built-in or a function of the search path: the global functions, which every
// script can call. A function defined only inside a script is not one of them.
bool function_resolves(const String &name)
{
    const Function *function = find_global_function(name);
    return function && (!function->ownsBody || function->body);
}

// exists and fn_exists: one boolean for one argument (its first name), a column of them for
// several arguments, the empty matrix without names.
bool name_query(CallContext *context, bool functions)
{
    ArgumentList arguments(context);
    std::vector<String> names;
    for (unsigned k = 0; k < arguments.count; ++k) {
        const Variable &argument = *arguments.args[k];
        if (!holds_names(argument)) {
            return arguments.failType(STRING_TYPE, element_type_of(argument), k);
        }
        append_names(argument, names);
    }
    if (names.empty()) {
        arguments.result = empty_matrix();
        return true;
    }
    const IndexHash<Variable> &table = command_variables();
    auto test = [&](const String &name) {
        return functions ? function_resolves(name) : defined_variable(table, name) >= 0;
    };
    if (arguments.count == 1) {
        arguments.result = Variable(test(names.front()));
        return true;
    }
    const unsigned n = unsigned(names.size());
    bool *elements = allocate_elements<bool>(n, 1);
    if (!elements)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    for (unsigned i = 0; i < n; ++i)
        elements[i] = test(names[i]);
    Vector column(BOOLEAN_TYPE, elements, n);
    column.setSize(n, 1);
    arguments.result = Variable(std::move(column));
    return true;
}

bool exists_function(CallContext *context)
{
    return name_query(context, false);
}

bool fn_exists_function(CallContext *context)
{
    return name_query(context, true);
}

bool grep_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(2))
        return false;
    const Variable &text = *arguments.args[0];
    if (is_untyped_matrix(text)) {
        arguments.result = empty_matrix();
        return true;
    }
    if (!holds_names(text)) {
        return arguments.failType(STRING_TYPE, element_type_of(text), 0);
    }
    const Variable &patternArgument = *arguments.args[1];
    if (!holds_names(patternArgument)) {
        return arguments.failType(STRING_TYPE, element_type_of(patternArgument), 1);
    }
    std::vector<String> patterns;
    append_names(patternArgument, patterns);
    PatternList expressions(context->machine->stopFlag());
    for (const String &pattern : patterns) {
        const MatchOutcome outcome = expressions.add(pattern);
        if (outcome != MatchOutcome::Match)
            return arguments.fail(match_outcome_error(outcome));
    }

    if (text.type() == STRING_TYPE) {
        const MatchOutcome outcome = expressions.test(text.getString());
        if (outcome != MatchOutcome::Match && outcome != MatchOutcome::NoMatch)
            return arguments.fail(match_outcome_error(outcome));
        arguments.result = Variable(outcome == MatchOutcome::Match);
        return true;
    }
    const Vector &matrix = text.getVector();
    const unsigned rows = matrix.rowCount();
    const unsigned columns = matrix.columnCount();
    std::vector<unsigned> taken;
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            const MatchOutcome outcome = expressions.test(matrix.getString(row * columns + column));
            if (outcome == MatchOutcome::NoMatch)
                continue;
            if (outcome != MatchOutcome::Match)
                return arguments.fail(match_outcome_error(outcome));
            taken.push_back(row);
            break;
        }
    }
    if (taken.empty()) {
        arguments.result = empty_matrix();
        return true;
    }
    const unsigned k = unsigned(taken.size());
    String *elements = allocate_elements<String>(k, columns);
    if (!elements)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    for (unsigned i = 0; i < k; ++i)
        for (unsigned column = 0; column < columns; ++column)
            elements[i * columns + column] = matrix.getString(taken[i] * columns + column);
    Vector result(STRING_TYPE, elements, k * columns);
    result.setSize(k, columns);
    arguments.result = Variable(std::move(result));
    return true;
}

// ---- run, edit, view ------------------------------------------------------------------------------

// Runs a script file now, on this thread, in the workspace of the command that called it.
bool run_function(CallContext *context)
{
    CommandArguments arguments(context);
    if (!arguments.checkCount(1)) {
        arguments.drop();
        return false;
    }
    if (!require_console(context))
        return false;
    const bool isString = arguments[0].type() == STRING_TYPE;
    const QString name = isString ? path_from_bytes(arguments[0].getString()) : QString();
    arguments.drop();
    if (name.isEmpty())
        return arguments.fail(ERR_BAD_RUN_ARG);
    RunServices *services = services_of(context);
    if (!services)
        return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);

    const int top = arguments.stackTop();
    if (!services->runScriptFile(resolve_file_name(name)))
        return false;
    // Commands of the file that leave their value (`disp x`) must not leave it under ours.
    arguments.dropAbove(top);
    arguments.replaceBy(Variable(true));
    return true;
}

// edit, vim and view: the absolute paths of the names, the last argument's first, queued for the
// window's tabs after the run. Nothing checks that the files exist.
bool open_files(CallContext *context, QStringList &list, int badArgument, bool pushTrue)
{
    CommandArguments arguments(context);
    if (!arguments.checkCount(1, CallArguments::unlimited))
        return false;
    std::vector<String> names;
    for (unsigned k = arguments.count; k-- > 0;) {
        const Variable &argument = arguments[k];
        const int code = holds_names(argument) ? 0 : is_untyped_matrix(argument) ? ERR_EMPTY_VECTOR : badArgument;
        if (code != 0) {
            arguments.drop();
            return arguments.fail(code);
        }
        append_names(argument, names);
    }
    for (const String &name : names)
        list.append(resolve_file_name(name));
    if (pushTrue)
        arguments.replaceBy(Variable(true));
    else
        arguments.drop();
    return true;
}

bool edit_function(CallContext *context)
{
    return open_files(context, context->machine->requests().editList, ERR_BAD_EDIT_ARG, false);
}

bool view_function(CallContext *context)
{
    return open_files(context, context->machine->requests().viewList, ERR_BAD_VIEW_ARG, true);
}

const BuiltinRow file_rows[] = {
    { 80, "edit", edit_function, COMMAND_WORD},
    { 81, "vim", edit_function, COMMAND_WORD},
    { 82, "view", view_function, COMMAND_WORD},
    { 83, "ls", ls_function, FUNCTION_COMMAND_WORD},
    { 84, "pwd", pwd_function, FUNCTION_COMMAND_WORD},
    { 85, "cd", cd_function, FUNCTION_COMMAND_WORD},
    { 86, "run", run_function, COMMAND_WORD},
    { 91, "exists", exists_function, FUNCTION_COMMAND_WORD},
    { 92, "fn_exists", fn_exists_function, FUNCTION_COMMAND_WORD},
    { 97, "rm", rm_function, FUNCTION_COMMAND_WORD},
    { 98, "rmdir", rmdir_function, FUNCTION_COMMAND_WORD},
    { 99, "mkdir", mkdir_function, FUNCTION_COMMAND_WORD},
    {102, "cp", cp_function, FUNCTION_COMMAND_WORD},
    {103, "mv", mv_function, FUNCTION_COMMAND_WORD},
    {104, "grep", grep_function, FUNCTION_COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(file_builtins, file_rows);
