// Console, workspace, output and tee commands.
#include "builtin_table.h"

#include "command_support.h"
#include "file_names.h"
#include "working_directory.h"

#include "argument_list.h"
#include "call_context.h"
#include "item_sets.h"
#include "machine.h"
#include "run_requests.h"
#include "run_services.h"

#include "constants.h"
#include "error_codes.h"
#include "format_double.h"
#include "index_hash.h"
#include "output.h"
#include "program_dir.h"
#include "variable.h"
#include "vector.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace commands;

// `strings` row by row in a matrix of `columns` columns (a column, n x 1, by default), or the
// empty matrix when there are none. False, after recording "Not enough memory", when its
// element block can't be allocated.
bool string_column(const CallArguments &arguments, const std::vector<String> &strings, Variable &result,
                   unsigned columns = 1)
{
    // With no strings there is nothing to allocate, so `who` on a workspace without defined
    // variables succeeds with the empty matrix instead of failing on a zero-sized block.
    if (strings.empty()) {
        result = empty_matrix();
        return true;
    }
    const unsigned count = unsigned(strings.size());
    String *elements = allocate_elements<String>(count);
    // `result` is still untouched here, so a caller that gets false must not use it.
    if (!elements)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    std::copy(strings.begin(), strings.end(), elements);
    Vector matrix(STRING_TYPE, elements, count);
    // The division is an integer one, so the count has to be a multiple of `columns`. The six
    // cells `whos` gathers for two variables, with `columns` 3, become a 2 x 3 matrix whose rows
    // are cells 0-2 and 3-5.
    matrix.setSize(count / columns, columns);
    result = Variable(std::move(matrix));
    return true;
}

// ---- quit, exit, clc, cls, prefs ----------------------------------------------------------------

// A console-only command without arguments that leaves no value and only asks the host for
// something after the run.
bool request_command(CallContext *context, bool &request)
{
    // CommandArguments leaves the arguments on the stack, so a wrong count has to drop them before
    // returning. Past this check the count is 0 and nothing remains to be dropped. The count is
    // tested before the console rule, so a call with arguments fails on the count even inside a
    // script.
    CommandArguments arguments(context);
    if (!arguments.checkCount(0)) {
        arguments.drop();
        return false;
    }
    if (!require_console(context))
        return false;
    request = true;
    return true;
}

// Both the `quit` and `exit` rows point here, so a change affects the two names. The flag is
// raised and the call succeeds; nothing is shut down at this point.
bool quit_function(CallContext *context)
{
    return request_command(context, context->machine->requests().quit);
}

// Shared by the `clc` and `cls` rows. `clear all` raises the same flag, so the console is cleared
// by one request whichever command asked for it.
bool clc_function(CallContext *context)
{
    return request_command(context, context->machine->requests().clearConsole);
}

// Unlike the commands built on request_command(), this one doesn't call require_console(), so a
// script may use it too, and it hands back an undefined value as its result.
bool prefs_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(0))
        return false;
    context->machine->requests().preferences = true;
    arguments.result = Variable();
    return true;
}

// ---- who, whos ------------------------------------------------------------------------------------

bool who_function(CallContext *context)
{
    CommandArguments arguments(context);
    if (!arguments.checkCount(0)) {
        arguments.drop();
        return false;
    }
    const IndexHash<Variable> &table = command_variables();
    std::vector<String> names;
    // A cleared variable keeps its slot in the table with an undefined value, so size() counts
    // more than the live variables and each slot has to be tested by type.
    for (int i = 0; i < table.size(); ++i)
        if (table.valueAt(i).type() != UNDEFINED_TYPE)
            names.push_back(table.nameAt(i));
    Variable list;
    // No drop() is needed on failure here: the count was checked to be 0, so no argument stands on
    // the stack. For the same reason replaceBy() below amounts to a plain push.
    if (!string_column(arguments, names, list))
        return false;
    arguments.replaceBy(list);
    return true;
}

// The value column of whos: a matrix by its size, a scalar by its value.
String whos_value_text(const Variable &value)
{
    // A matrix with 2 rows and 3 columns gives "<2x3>". One without an element type is written as
    // "<0x0>" directly, without asking it for its sizes.
    switch (value.type()) {
    case VECTOR_TYPE: {
        const Vector &matrix = value.getVector();
        if (matrix.type() == UNDEFINED_TYPE)
            return String("<0x0>");
        return String(QStringLiteral("<%1x%2>").arg(matrix.rowCount()).arg(matrix.columnCount()).toLatin1().constData());
    }
    case DOUBLE_TYPE: {
        const std::string text = format_double(value.getDouble(), 0, 7, false, true);
        return String(text.c_str(), unsigned(text.size()));
    }
    case STRING_TYPE: return value.getString();
    case BOOLEAN_TYPE: return String(value.getBoolean() ? "true" : "false");
    default: return String("undefined");
    }
}

// Works in two passes: first the table indexes to list are gathered in `listed`, then three cells
// are written for each and folded into a three-column matrix. The arguments stay on the stack
// until the matrix exists, so each failure path here has to drop them itself.
bool whos_function(CallContext *context)
{
    CommandArguments arguments(context);
    const IndexHash<Variable> &table = command_variables();
    std::vector<int> listed;
    if (arguments.count == 0) {
        for (int i = 0; i < table.size(); ++i)
            if (table.valueAt(i).type() != UNDEFINED_TYPE)
                listed.push_back(i);
    } else {
        // From the last argument to the first, as they come off the stack.
        std::vector<String> names;
        // The test decrements the unsigned counter before the body uses it: with two arguments k
        // is 1, then 0, and the loop ends without wrapping into the body. So `whos a b` lists b
        // before a, while names inside one string matrix keep their order.
        for (unsigned k = arguments.count; k-- > 0;) {
            const Variable &argument = arguments[k];
            names.clear();
            if (holds_names(argument)) {
                // An untyped matrix passes and adds no names. If nothing else was given, `listed`
                // stays empty and the result is the empty matrix, not the whole workspace.
                append_names(argument, names);
            } else if (!is_untyped_matrix(argument)) {
                arguments.drop();
                return arguments.fail(ERR_BAD_WHOS_ARG);
            }
            for (const String &name : names) {
                const int index = defined_variable(table, name);
                if (index < 0) {
                    // `name` is an element of `names`, not of the argument cell, so it can still
                    // go into the error after drop() has cleared the stack.
                    arguments.drop();
                    return arguments.fail(ERR_UNDEFINED_VARIABLE, name);
                }
                // A variable named twice gets one row, at the place where it was first met.
                if (std::find(listed.begin(), listed.end(), index) == listed.end())
                    listed.push_back(index);
            }
        }
    }

    std::vector<String> cells;
    cells.reserve(listed.size() * 3);
    // The three pushes below form one row in the order name, type, value. Their number has to
    // match the 3 given to string_column() and the factor in reserve(), or the cells shift across
    // rows.
    for (int index : listed) {
        const Variable &value = table.valueAt(index);
        const int type = element_type_of(value);
        cells.push_back(table.nameAt(index));
        cells.push_back(String(Output::typeName(type).toLatin1().constData()));
        cells.push_back(whos_value_text(value));
    }
    Variable whosTable;
    if (!string_column(arguments, cells, whosTable, 3)) {
        arguments.drop();
        return false;
    }
    arguments.replaceBy(whosTable);
    return true;
}

// ---- clear ------------------------------------------------------------------------------------------

bool clear_function(CallContext *context)
{
    // Freeing memory works however full the heap is: the engine's reserve makes room for it.
    context->machine->releaseReserve();
    // The reserve is already released at this point, so that happens even when the console check
    // or an argument check below makes the call fail.
    ArgumentList arguments(context);
    IndexHash<Variable> &table = command_variables();
    if (!require_console(context))
        return false;
    // Without arguments the table is not touched here; the variables keep their values until the
    // request is acted on.
    if (arguments.count == 0) {
        context->machine->requests().clearWorkspace = true;
        return true;
    }

    if (arguments.count == 1) {
        const Variable &argument = *arguments.args[0];
        // A matrix is let through to the name loop below, which accepts it if it holds strings.
        // For other non-string values checkType() is called and the command ends.
        if (argument.type() != VECTOR_TYPE && !arguments.checkType(STRING_TYPE, 0))
            return false;
        // If a variable called `all` is defined, `clear all` skips this block and clears just that
        // variable; otherwise it raises the three requests below.
        if (argument.type() == STRING_TYPE && defined_variable(table, argument.getString()) < 0) {
            // A word, unless a variable of that name exists.
            const String &word = argument.getString();
            // The word is compared as written, with no lower-casing as in `format` and `tee`, so
            // `clear ALL` is reported as an undefined variable.
            const QString text = latin1_text(word);
            RunRequests &requests = context->machine->requests();
            if (text == QLatin1String("history") || text == QLatin1String("hist")) {
                requests.clearHistory = true;
            } else if (text == QLatin1String("all")) {
                requests.clearWorkspace = true;
                requests.clearHistory = true;
                requests.clearConsole = true;
            } else {
                return arguments.fail(ERR_UNDEFINED_VARIABLE, word);
            }
            return true;
        }
    }

    // Names: every one must name a defined variable before any is cleared.
    std::vector<int> ids;
    std::vector<String> names;
    for (unsigned k = 0; k < arguments.count; ++k) {
        const Variable &argument = *arguments.args[k];
        if (!holds_names(argument)) {
            return arguments.failType(STRING_TYPE, element_type_of(argument), k);
        }
        names.clear();
        append_names(argument, names);
        for (const String &name : names) {
            const int index = defined_variable(table, name);
            if (index < 0)
                return arguments.fail(ERR_UNDEFINED_VARIABLE, name);
            // `clear a a` must not process one slot twice, so repeated names add their index once.
            if (std::find(ids.begin(), ids.end(), index) == ids.end())
                ids.push_back(index);
        }
    }
    // Nothing can fail from here on. The slot isn't taken out of the table: its index goes into
    // removeItemSet and its value becomes undefined, which makes defined_variable() return -1 for
    // the name. As no slot moves, the remaining indexes in `ids` stay valid during the loop.
    for (int index : ids) {
        removeItemSet.insert(index);
        table.at(index) = Variable();
    }
    return true;
}

// ---- load, merge ----------------------------------------------------------------------------------

// The workspace file of the only argument, for the host to read after the run; the last one of
// a run wins.
bool workspace_request(CallContext *context, QString &request, int badArgument)
{
    CommandArguments arguments(context);
    if (!arguments.checkCount(1)) {
        arguments.drop();
        return false;
    }
    if (!require_console(context))
        return false;
    // This is a reference into the stack cell, so the path has to be complete before drop() clears
    // that cell.
    const Variable &argument = arguments[0];
    QString path;
    // An empty string or a value of another type leaves `path` empty, and that is what selects the
    // `badArgument` error below. `request` is then unchanged, so an earlier request of the run
    // survives.
    if (argument.type() == STRING_TYPE && !argument.getString().isEmpty()) {
        path = workingDirectory.absoluteFilePath(path_from_bytes(argument.getString()));
        add_workspace_suffix(path);
    }
    arguments.drop();
    if (path.isEmpty())
        return arguments.fail(badArgument);
    request = path;
    return true;
}

// `load` and `merge` differ in the request field and the error code they pass. The fields are
// separate, so one run can hold a request of each kind.
bool load_function(CallContext *context)
{
    return workspace_request(context, context->machine->requests().loadWorkspaceFile, ERR_BAD_LOAD_ARG);
}

bool merge_function(CallContext *context)
{
    return workspace_request(context, context->machine->requests().mergeWorkspaceFile, ERR_BAD_MERGE_ARG);
}

// ---- disp, print, format --------------------------------------------------------------------------

bool disp_function(CallContext *context)
{
    ArgumentList arguments(context);
    // Set before the checks, so the result is the undefined value on the failing paths as well.
    arguments.result = Variable();
    const IndexHash<Variable> &table = command_variables();
    // Indexes are collected first and shown after the last name has been resolved, so one
    // undefined name means no output at all. Unlike in `whos`, repeats are kept: `disp a a` shows
    // the variable twice.
    std::vector<int> shown;
    std::vector<String> names;
    for (unsigned k = 0; k < arguments.count; ++k) {
        const Variable &argument = *arguments.args[k];
        if (!holds_names(argument)) {
            return arguments.failType(STRING_TYPE, element_type_of(argument), k);
        }
        names.clear();
        append_names(argument, names);
        for (const String &name : names) {
            const int index = defined_variable(table, name);
            if (index < 0)
                return arguments.fail(ERR_UNDEFINED_VARIABLE, name);
            shown.push_back(index);
        }
    }
    for (int index : shown)
        consoleOutput.addVariable(latin1_text(table.nameAt(index)), table.valueAt(index));
    return true;
}

// Takes values, not variable names, and writes them one after another in argument order. No type
// makes it fail.
bool print_function(CallContext *context)
{
    ArgumentList arguments(context);
    arguments.result = Variable();
    for (unsigned k = 0; k < arguments.count; ++k) {
        const Variable &argument = *arguments.args[k];
        switch (argument.type()) {
        case BOOLEAN_TYPE:
            consoleOutput.addText(argument.getBoolean() ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        case DOUBLE_TYPE:
            // Six significant digits, independent of the precision that `format` sets: 3.14159265
            // prints as 3.14159 and 1234567 as 1.23457e+06.
            consoleOutput.addText(QString::number(argument.getDouble(), 'g', 6));
            break;
        case STRING_TYPE:
            consoleOutput.addText(latin1_text(argument.getString()));
            break;
        case VECTOR_TYPE:
            consoleOutput.addVariable(QString(), argument);
            break;
        default:
            // An undefined value (what disp leaves) prints nothing.
            break;
        }
    }
    return true;
}

// These are the values of the words `short` and `long` and also the inclusive limits for a number
// of digits, so changing one moves both.
constexpr int shortPrecision = 5;
constexpr int longPrecision = 15;

bool format_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    const Variable &argument = *arguments.args[0];
    // Zero means that no valid precision was found. It can serve as the marker because accepted
    // values start at shortPrecision.
    int precision = 0;
    if (argument.type() == DOUBLE_TYPE) {
        const double digits = argument.getDouble();
        // The range is tested before the fraction is cut off: 7.9 gives 7, but 15.5 is refused
        // rather than becoming 15. NaN fails both comparisons and leaves the marker at 0.
        if (digits >= shortPrecision && digits <= longPrecision)
            precision = int(digits);
    } else if (argument.type() == STRING_TYPE) {
        const QString word = latin1_text(argument.getString()).toLower();
        if (word == QLatin1String("short")) {
            precision = shortPrecision;
        } else if (word == QLatin1String("long")) {
            precision = longPrecision;
        } else {
            // Command syntax passes its arguments as strings, so `format 7` arrives as "7" and is
            // parsed here. Text that isn't a whole decimal integer, such as "7.5", clears `ok` and
            // ends in the format error.
            bool ok = false;
            const int digits = word.toInt(&ok, 10);
            if (ok && digits >= shortPrecision && digits <= longPrecision)
                precision = digits;
        }
    } else {
        // The value is already known not to be a string; the call is made for the type error, so
        // its return value isn't needed.
        arguments.checkType(STRING_TYPE, 0);
        return false;
    }
    if (precision == 0)
        return arguments.fail(ERR_BAD_FORMAT_FORMAT);
    consoleOutput.setPrecision(unsigned(precision));
    arguments.result = Variable(true);
    return true;
}

// ---- tee and its page layout ----------------------------------------------------------------------

bool tee_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    bool append = false;
    if (arguments.count == 2) {
        if (!arguments.checkType(STRING_TYPE, 1))
            return false;
        if (latin1_text(arguments.args[1]->getString()).toLower() != QLatin1String("append"))
            return arguments.fail(ERR_BAD_TEE_ARG);
        append = true;
    }
    if (!arguments.checkType(STRING_TYPE, 0))
        return false;
    // Tested before the file is looked at, so without a host the command fails without having
    // deleted an existing file.
    RunServices *services = services_of(context);
    if (!services)
        return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);

    const String &name = arguments.args[0]->getString();
    const QString word = latin1_text(name).toLower();
    const bool off = word == QLatin1String("off");
    const bool suspend = word == QLatin1String("suspend");
    const bool resume = word == QLatin1String("resume");
    // The control words win over file names in any letter case: `tee OFF` is not a file called
    // OFF. Such a file can still be named with a path, as in `./off`. Combining a control word
    // with `append` is refused.
    if (off || suspend || resume) {
        if (append)
            return arguments.fail(ERR_BAD_TEE_ARG);
        if (off)
            services->requestTeeOff();
        else if (suspend)
            services->suspendTee();
        else
            services->resumeTee();
        return true;
    }

    // The name is made absolute against the working directory now, so a later change of directory
    // doesn't alter which file is meant.
    const QFileInfo info(workingDirectory, path_from_bytes(name));
    const QString path = info.absoluteFilePath();
    if (!file_name_allowed(path))
        return arguments.fail(ERR_CANT_OPEN_FILE_TO_WRITE, path);
    // exists() follows links and is false for a link whose target is gone. isSymLink() catches
    // that case, and isFile() then turns it down as not a file.
    if (info.exists() || info.isSymLink()) {
        if (!info.isFile())
            return arguments.fail(ERR_NOT_A_FILE, path);
        // startTee() receives the path but not the `append` choice, so the state of the file
        // expresses it: with `append` the old content stays and must be writable, otherwise the
        // old file is removed before the tee starts.
        if (append) {
            if (!info.isWritable())
                return arguments.fail(ERR_CANT_OPEN_FILE_TO_WRITE, path);
        } else if (!QFile::remove(path)) {
            return arguments.fail(ERR_CANT_REMOVE_FILE, path);
        }
    }
    services->startTee(path);
    return true;
}

// Both limits are inclusive and apply to rows and columns alike.
constexpr int smallestTeeLayout = 10;
constexpr int largestTeeLayout = 255;

bool set_tee_layout(CallContext *context, bool columns)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    if (!arguments.checkType(DOUBLE_TYPE, 0))
        return false;
    // The fraction is cut off before the range test, so 255.7 counts as 255 and passes, while 9.9
    // becomes 9 and fails. The negated form of the test also turns NaN away; written as `n < 10 ||
    // n > 255` it would let NaN through to the int conversion, which is undefined for it.
    const double n = std::trunc(arguments.doubleAt(0));
    if (!(n >= smallestTeeLayout && n <= largestTeeLayout))
        return arguments.fail(columns ? ERR_BAD_SET_TEE_CC_ARG : ERR_BAD_SET_TEE_RC_ARG);
    RunServices *services = services_of(context);
    if (!services)
        return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);
    if (columns)
        services->setTeeColumns(int(n));
    else
        services->setTeeRows(int(n));
    arguments.result = Variable(true);
    return true;
}

// Reads back what set_tee_layout() stores, through the same services object, so it fails in the
// same way when the machine has no host.
bool tee_layout(CallContext *context, bool columns)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(0))
        return false;
    RunServices *services = services_of(context);
    if (!services)
        return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);
    arguments.result = Variable(double(columns ? services->teeColumns() : services->teeRows()));
    return true;
}

// In these four wrappers `cc` selects the columns and `rc` the rows; the flag also decides which
// error code a bad value gets.
bool set_tee_cc_function(CallContext *context)
{
    return set_tee_layout(context, true);
}

bool set_tee_rc_function(CallContext *context)
{
    return set_tee_layout(context, false);
}

bool tee_cc_function(CallContext *context)
{
    return tee_layout(context, true);
}

bool tee_rc_function(CallContext *context)
{
    return tee_layout(context, false);
}

// ---- printer, viewrc, editrc ----------------------------------------------------------------------

// Requests are queued as the names pass; a failing name leaves the earlier ones queued, and the
// failed run drops them all.
bool printer_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1, CallArguments::unlimited))
        return false;
    if (!require_console(context))
        return false;
    const IndexHash<Variable> &table = command_variables();
    for (unsigned k = 0; k < arguments.count; ++k) {
        // Each argument must be a plain string; a string matrix, which `disp` and `clear` accept,
        // is refused here.
        if (!arguments.checkType(STRING_TYPE, k))
            return false;
        const String &name = arguments.args[k]->getString();
        const int index = defined_variable(table, name);
        if (index < 0)
            return arguments.fail(ERR_UNDEFINED_VARIABLE, name);
        context->machine->requests().printList.push_back(
            std::make_unique<NamedValue>(NamedValue{latin1_text(name), table.valueAt(index)}));
    }
    return true;
}

// The start-up script of the program data directory, opened in a tab after the run.
bool startup_file_request(CallContext *context, QStringList &list)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(0))
        return false;
    // The path is appended without a test that the file exists. Calling the command twice in one
    // run queues the path twice.
    list.append(program_dir_path() + rcExtension);
    return true;
}

// viewrc fills the view list, while editrc below, which also serves `vimrc`, fills the edit list.
// Neither calls require_console(), so both work from scripts.
bool viewrc_function(CallContext *context)
{
    return startup_file_request(context, context->machine->requests().viewList);
}

bool editrc_function(CallContext *context)
{
    return startup_file_request(context, context->machine->requests().editList);
}

// The identifiers have gaps (88 is followed by 90), so a row's place in the array says nothing
// about its id. Aliases have a row and an id of their own but share a function. `who` and `whos`,
// which leave a matrix, are the rows that can also be called with parentheses as ordinary
// functions.
const BuiltinRow command_rows[] = {
    { 87, "load", load_function, COMMAND_WORD},
    { 88, "merge", merge_function, COMMAND_WORD},
    { 90, "clear", clear_function, COMMAND_WORD},
    { 93, "clc", clc_function, COMMAND_WORD},
    { 94, "cls", clc_function, COMMAND_WORD},
    { 95, "quit", quit_function, COMMAND_WORD},
    { 96, "exit", quit_function, COMMAND_WORD},
    {100, "who", who_function, FUNCTION_COMMAND_WORD},
    {101, "whos", whos_function, FUNCTION_COMMAND_WORD},
    {105, "print", print_function, PLAIN_NAME},
    {106, "disp", disp_function, COMMAND_WORD},
    {107, "format", format_function, COMMAND_WORD},
    {108, "editrc", editrc_function, COMMAND_WORD},
    {109, "vimrc", editrc_function, COMMAND_WORD},
    {110, "viewrc", viewrc_function, COMMAND_WORD},
    {111, "tee", tee_function, COMMAND_WORD},
    {112, "tee_rc", tee_rc_function, PLAIN_NAME},
    {113, "set_tee_rc", set_tee_rc_function, PLAIN_NAME},
    {114, "tee_cc", tee_cc_function, PLAIN_NAME},
    {115, "set_tee_cc", set_tee_cc_function, PLAIN_NAME},
    {116, "prefs", prefs_function, COMMAND_WORD},
    {117, "printer", printer_function, COMMAND_WORD},
};

} // namespace

// Stands outside the unnamed namespace so that other source files can link to the table; the rows
// themselves stay private to this one. The macro counts them with sizeof, so it needs the array
// itself, not a pointer.
QRL_BUILTIN_TABLE(command_builtins, command_rows);
