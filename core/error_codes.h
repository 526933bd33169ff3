/*
 * Turns one macro list into the ErrorCode enumeration and checks that list during compilation.
 * QRL_ERROR_CODES does nothing by itself: a user defines a macro of four parameters, passes its
 * name as X and gets one expansion per entry, in list order. The header does this three times, for
 * the enumerators, the totals and the rising order, and undefines each helper afterwards, while
 * QRL_ERROR_CODES stays defined for the including files. A new entry therefore compiles only when
 * its number fits between its neighbours and the totals below have been raised with it.
 */
#pragma once

// Every error code of the program: the one list the ErrorCode names, the message table and the
// set of codes whose printed message is followed by the record's text argument are made from.
//
// X(enumerator, number, message, takes_text)
//   message     the text as stored (through QObject::tr when the table is filled); %1..%4 are
//               filled by the error formatter
//   takes_text  the formatter follows the message with `: "text"` when the record has a text
//
// To add an error code, add one line here in number order.

#define QRL_ERROR_CODES(X)                                                                         \
    X(ERR_SUCCESS, 0x0, "Error success", false)                                                    \
    X(ERR_BAD_SQRT_ARG, 0x100, "Bad sqrt arg", false)                                              \
    X(ERR_BAD_LOG_ARG, 0x101, "Bad log arg", false)                                                \
    X(ERR_BAD_ZEROS_ARG, 0x102, "Bad zeros arg", false)                                            \
    X(ERR_BAD_ONES_ARG, 0x103, "Bad ones arg", false)                                              \
    X(ERR_BAD_EYE_ARG, 0x104, "Bad eye arg", false)                                                \
    X(ERR_BAD_RAND_ARG, 0x105, "Bad rand arg", false)                                              \
    X(ERR_BAD_MTRUE_ARG, 0x106, "Bad mtrue arg", false)                                            \
    X(ERR_BAD_MFALSE_ARG, 0x107, "Bad mfalse arg", false)                                          \
    X(ERR_BAD_RESHAPE_ARG, 0x108, "Bad reshape arg", false)                                        \
    X(ERR_BAD_MIN_ARG, 0x109, "Bad min arg", false)                                                \
    X(ERR_BAD_MAX_ARG, 0x10a, "Bad max arg", false)                                                \
    X(ERR_BAD_SC_ARG, 0x10b, "Bad sc arg", false)                                                  \
    X(ERR_BAD_CS_ARG, 0x10c, "Bad cs arg", false)                                                  \
    X(ERR_BAD_DIAG_ARG, 0x10d, "Bad diag arg", false)                                              \
    X(ERR_BAD_HYPOT_ARG, 0x10e, "Bad hypot arg", false)                                            \
    X(ERR_BAD_LPART_ARG, 0x10f, "Bad lpart arg", false)                                            \
    X(ERR_BAD_RPART_ARG, 0x110, "Bad rpart arg", false)                                            \
    X(ERR_BAD_PART_ARG, 0x111, "Bad part arg", false)                                              \
    X(ERR_BAD_SIZE_ARG, 0x112, "Bad size arg", false)                                              \
    X(ERR_BAD_CROSS_ARG, 0x113, "Bad cross arg", false)                                            \
    X(ERR_BAD_DOT_ARG, 0x114, "Bad dot arg", false)                                                \
    X(ERR_BAD_FACT_ARG, 0x115, "Bad fact arg", false)                                              \
    X(ERR_BAD_INF_ARG, 0x116, "Bad inf arg", false)                                                \
    X(ERR_BAD_NAN_ARG, 0x117, "Bad nan arg", false)                                                \
    X(ERR_BAD_EDIT_ARG, 0x200, "Bad edit arg", false)                                              \
    X(ERR_BAD_VIEW_ARG, 0x201, "Bad view arg", false)                                              \
    X(ERR_BAD_LS_ARG, 0x202, "Bad ls arg", false)                                                  \
    X(ERR_BAD_CD_ARG, 0x203, "Bad cd arg", false)                                                  \
    X(ERR_BAD_RUN_ARG, 0x204, "Bad run arg", false)                                                \
    X(ERR_COMMAND_ONLY_INTERACTIVE, 0x205, "Command \"%1\" available only in interactive mode", false) \
    X(ERR_BAD_LOAD_ARG, 0x206, "Bad load arg", false)                                              \
    X(ERR_BAD_MERGE_ARG, 0x207, "Bad merge arg", false)                                            \
    X(ERR_BAD_RM_ARG, 0x208, "Bad rm arg", false)                                                  \
    X(ERR_BAD_CLEAR_ARG, 0x209, "Bad clear arg", false)                                            \
    X(ERR_BAD_RMDIR_ARG, 0x20a, "Bad rmdir arg", false)                                            \
    X(ERR_BAD_MKDIR_ARG, 0x20b, "Bad mkdir arg", false)                                            \
    X(ERR_BAD_WHOS_ARG, 0x20c, "Bad whos arg", false)                                              \
    X(ERR_BAD_ARGUMENT, 0x20d, "Bad argument #%1 in function \"%2\". Expect %3, given %4", false)  \
    X(ERR_BAD_FORMAT_FORMAT, 0x20e, "Bad format format", false)                                    \
    X(ERR_BAD_TEE_ARG, 0x20f, "Bad tee arg", false)                                                \
    X(ERR_BAD_CAT_ARG, 0x210, "Bad cat arg", false)                                                \
    X(ERR_BAD_SET_TEE_CC_ARG, 0x211, "Bad set_tee_cc arg, value must be between 10 and 255", false) \
    X(ERR_BAD_SET_TEE_RC_ARG, 0x212, "Bad set_tee_rc arg, value must be between 10 and 255", false) \
    X(ERR_UNDEFINED_VARIABLE, 0x300, "Undefined variable", true)                                   \
    X(ERR_INCOMPATIBLE_RANGE_TYPE, 0x301, "Incompatible range type", false)                        \
    X(ERR_TYPE_MISMATCH, 0x302, "Type mistamtch", false)                                           \
    X(ERR_OPERATION_NOT_SUPPORTED, 0x303, "Operation not supported", false)                        \
    X(ERR_UNKNOWN_TYPE, 0x304, "Unknown type", false)                                              \
    X(ERR_DIVIDE_BY_ZERO, 0x305, "Divide by zero", false)                                          \
    X(ERR_NOT_ENOUGH_MEMORY, 0x306, "Not enough memory", false)                                    \
    X(ERR_INFINITE_IN_RANGE, 0x307, "Infinite in range", false)                                    \
    X(ERR_RESULT_IS_INF, 0x308, "Result is Inf", false)                                            \
    X(ERR_RESULT_IS_NAN, 0x309, "Result is NaN", false)                                            \
    X(ERR_UNDEFINED_FIRST_OPERAND, 0x30a, "Undefined first operand", false)                        \
    X(ERR_UNDEFINED_SECOND_OPERAND, 0x30b, "Undefined second operand", false)                      \
    X(ERR_EMPTY_VECTOR, 0x30c, "Empty vector", false)                                              \
    X(ERR_FUNCTION_NOT_FOUND, 0x30d, "Function not found", true)                                   \
    X(ERR_WRONG_PARAMETER_COUNT, 0x30e, "Wrong parameters count in function", true)                \
    X(ERR_CANT_CONVERT, 0x30f, "Can't convert value", false)                                       \
    X(ERR_EMPTY_STRING, 0x310, "Empty string", false)                                              \
    X(ERR_EXPECT_ROW_VECTOR, 0x311, "Expect row-vector", false)                                    \
    X(ERR_SYNTAX_ERROR, 0x312, "Syntax error", false)                                              \
    X(ERR_VALUE_TOO_BIG, 0x313, "Value too big", false)                                            \
    X(ERR_LOCAL_FUNCTION_NOT_FOUND, 0x314, "Local function not found", true)                       \
    X(ERR_BAD_SAVE_CSV_ARG, 0x400, "Bad save_csv arg", false)                                      \
    X(ERR_BAD_LOAD_CSV_ARG, 0x401, "Bad load_csv arg", false)                                      \
    X(ERR_USER_ERROR, 0x500, "User error", false)                                                  \
    X(ERR_ASSERTION_FAILED, 0x501, "Assertion failed", false)                                      \
    X(ERR_UNKNOWN_ERROR_STATE, 0x502, "Unknown error state", false)                                \
    X(ERR_USER_WARNING, 0x503, "User warning", false)                                              \
    X(ERR_CANT_OPEN_FILE_TO_READ, 0x600, "Can't open file to read", false)                         \
    X(ERR_CANT_OPEN_FILE_TO_WRITE, 0x601, "Can't open file to write", false)                       \
    X(ERR_CANT_OPEN_DIRECTORY_TO_READ, 0x602, "Can't open directory to read", true)                \
    X(ERR_CANT_OPEN_DIRECTORY_TO_WRITE, 0x603, "Can't open directory to write", true)              \
    X(ERR_FILE_DOESNT_EXIST, 0x604, "File doesn't exists", true)                                   \
    X(ERR_EMPTY_FILE_NAME, 0x605, "Empty file name", false)                                        \
    X(ERR_EMPTY_WORKSPACE, 0x606, "Empty workspace", false)                                        \
    X(ERR_WORKSPACE_FILE_CORRUPTED, 0x607, "Workspace file corrupted", false)                      \
    X(ERR_EMPTY_FILE, 0x608, "Empty file", false)                                                  \
    X(ERR_NOT_A_FILE, 0x609, "Not a file", true)                                                   \
    X(ERR_NO_SPACE_ON_DEVICE, 0x60a, "Can't allocate space on device", false)                      \
    X(ERR_CANT_REMOVE_FILE, 0x60b, "Can't remove file", true)                                      \
    X(ERR_CANT_REMOVE_DIRECTORY, 0x60c, "Can't remove directory", true)                            \
    X(ERR_CANT_CREATE_DIRECTORY, 0x60d, "Can't create directory", true)                            \
    X(ERR_DIRECTORY_ALREADY_EXISTS, 0x60e, "Directory already exists", true)                       \
    X(ERR_FILE_ALREADY_EXISTS, 0x60f, "File already exists", true)                                 \
    X(ERR_CANT_COPY_FILE, 0x610, "Can't copy file", true)                                          \
    X(ERR_CANT_MOVE_FILE, 0x611, "Can't move file", true)                                          \
    X(ERR_CANT_CHANGE_DIRECTORY, 0x612, "Can't change directory", false)                           \
    X(ERR_DIRECTORY_DOESNT_EXIST, 0x613, "Directory doesn't exists", true)                         \
    X(ERR_NOT_A_DIRECTORY, 0x614, "Not a directory", true)                                         \
    X(ERR_STAR_PARAM_NOT_ALONE, 0x615, "param \"*\" with commands rm/mv must be only one (without any other params)", false) \
    X(ERR_WORKSPACE_TOO_LARGE, 0x616, "Workspace is too large for a workspace file", false)       \
    X(ERR_FILE_TOO_LARGE, 0x617, "File too large", true)                                           \
    X(ERR_CANT_WRITE_FILE, 0x618, "Can't write file", true)                                        \
    X(ERR_BAD_PLOT_X_DATA, 0x700, "Bad plot x data", false)                                        \
    X(ERR_BAD_PLOT_Y_DATA, 0x701, "Bad plot y data", false)                                        \
    X(ERR_BAD_BAR_DATA, 0x702, "Bad bar data", false)                                              \
    X(ERR_BAD_PIE_DATA, 0x703, "Bad pie data", false)                                              \
    X(ERR_BAD_BAR_BASELINE, 0x704, "Bad bar baseline", false)                                      \
    X(ERR_X_LABEL_NOT_AVAILABLE, 0x705, "X label not available", false)                            \
    X(ERR_Y_LABEL_NOT_AVAILABLE, 0x706, "Y label not available", false)                            \
    X(ERR_BASELINE_NOT_AVAILABLE, 0x707, "Baseline not available", false)                          \
    X(ERR_GRID_NOT_AVAILABLE, 0x708, "Grid not available", false)                                  \
    X(ERR_LABELS_NOT_AVAILABLE, 0x709, "Labels not available", false)                              \
    X(ERR_NO_ACTIVE_GRAPH, 0x70a, "No active graph", false)                                        \
    X(ERR_NO_ACTIVE_PLOT_GRAPH, 0x70b, "No active plot graph", false)                              \
    X(ERR_BAD_GRID_ARG, 0x70c, "Bad grid arg", false)                                              \
    X(ERR_BAD_HOLD_PARAM, 0x70d, "Bad hold param. Expected \"hold | hold on | hold off\"", false)  \
    X(ERR_BAD_AXIS_PARAM, 0x70e, "Bad axis param. Expected \"axis | axis on | axis off | axis normal | axis equal\"", false) \
    X(ERR_BAD_PLOT_STYLE_FORMAT, 0x70f, "Bad plot style format", false)                            \
    X(ERR_FORMAT_WITHOUT_PLOT, 0x710, "Plot arguments error: format string without plot", false)   \
    X(ERR_DUPLICATE_LINE_STYLE, 0x711, "Plot format error: duplicate line style", false)           \
    X(ERR_DUPLICATE_MARKER_STYLE, 0x712, "Plot format error: duplicate marker style", false)       \
    X(ERR_DUPLICATE_COLOR, 0x713, "Plot format error: duplicate color specification", false)       \
    X(ERR_UNRECOGNIZED_PLOT_FORMAT, 0x714, "Plot format error: unrecognized format", false)        \
    X(ERR_INDEX_NOT_WITH_VECTOR, 0x800, "Index not with vector", false)                            \
    X(ERR_INDEX_OUT_OF_BOUNDS, 0x801, "Index out of bounds", false)                                \
    X(ERR_WRONG_INDEX, 0x802, "Wrong index", false)                                                \
    X(ERR_MATRIX_NOT_SQUARE, 0x900, "Matrix doesn't square", false)                                \
    X(ERR_MATRIX_SINGULAR, 0x901, "Matrix is singular", false)                                     \
    X(ERR_BAD_SET_PATH_PARAM, 0xa00, "Bad set_path second parameter, expect 0 or 1", false)        \
    X(ERR_CANT_OPEN_PATH_FILE, 0xa01, "Can't open path file to read", true)                        \
    X(ERR_BAD_FN_LIST_PARAM, 0xa02, "Bad fn_list first parameter, expect 1, 2, 3 or 4", false)     \
    X(ERR_NATIVE_FUNCTION_REPLACED, 0xa03, "Native function \"%1\" was replaced by user function \"%1\" from file \"%2\"", false) \
    X(ERR_USER_FUNCTION_REPLACED, 0xa04, "User function \"%1\" from file \"%2\" was replaced by user function \"%1\" from file \"%3\"", false) \
    X(ERR_LOCAL_FUNCTION_RENEWED, 0xa05, "Local function \"%1\" was renewed", false)               \
    X(ERR_DAMAGED_PATH_FILE, 0xa06, "Path file is damaged: lines holding NUL bytes were left out", true) \
    X(ERR_ROW_COUNT_MISMATCH, 0xb00, "Row count mismatch", false)                                  \
    X(ERR_COLUMN_COUNT_MISMATCH, 0xb01, "Column count mismatch", false)                            \
    X(ERR_DIFFERENT_MATRIX_SIZE, 0xb02, "Different matrix size", false)                            \
    X(ERR_DIFFERENT_ROW_SIZE, 0xb03, "Different row size", false)                                  \
    X(ERR_BAD_COT_ARG, 0xc00, "Bad cot arg", false)                                                \
    X(ERR_BAD_ASIN_ARG, 0xc01, "Bad asin arg", false)                                              \
    X(ERR_BAD_ACOS_ARG, 0xc02, "Bad acos arg", false)                                              \
    X(ERR_BAD_SEC_ARG, 0xc03, "Bad sec arg", false)                                                \
    X(ERR_BAD_CSC_ARG, 0xc04, "Bad csc arg", false)                                                \
    X(ERR_BAD_ASEC_ARG, 0xc05, "Bad asec arg", false)                                              \
    X(ERR_BAD_ACSC_ARG, 0xc06, "Bad acsc arg", false)                                              \
    X(ERR_BAD_SECH_ARG, 0xc07, "Bad sech arg", false)                                              \
    X(ERR_BAD_CSCH_ARG, 0xc08, "Bad csch arg", false)                                              \
    X(ERR_BAD_COTH_ARG, 0xc09, "Bad coth arg", false)                                              \
    X(ERR_BAD_ACOSH_ARG, 0xc0a, "Bad acosh arg", false)                                            \
    X(ERR_BAD_ATANH_ARG, 0xc0b, "Bad atanh arg", false)                                            \
    X(ERR_BAD_ACOTH_ARG, 0xc0c, "Bad acoth arg", false)                                            \
    X(ERR_BAD_ASECH_ARG, 0xc0d, "Bad asech arg", false)                                            \
    X(ERR_BAD_ACSCH_ARG, 0xc0e, "Bad acsch arg", false)                                            \
    X(ERR_PROCESS_TERMINATED, 0xd00, "Process terminated", false)                                  \
    X(ERR_COMMAND_NOT_SUPPORTED, 0xd01, "Command not supported", false)                            \
    X(ERR_SHIFT_GREATER_THAN_SIZE, 0xd02, "Shift is greater than size", false)                     \
    X(ERR_CASE_WITHOUT_SWITCH, 0xe00, "case without switch", false)                                \
    X(ERR_DEFAULT_WITHOUT_SWITCH, 0xe01, "default without switch", false)                          \
    X(ERR_MORE_THAN_ONE_DEFAULT, 0xe02, "more than one default statement", false)                  \
    X(ERR_BREAK_WITHOUT_LOOP, 0xe03, "break without loop", false)                                  \
    X(ERR_CONTINUE_WITHOUT_LOOP, 0xe04, "continue without loop", false)                            \
    X(ERR_PARAM_COUNT_LIMIT, 0xe05, "param count limit exceed, max 255", false)                    \
    X(ERR_IDENTIFIER_COUNT_LIMIT, 0xe06, "identificator count limit exceeded, max 65535", false)   \
    X(ERR_RETURN_NOT_IN_FUNCTION, 0xe07, "return not in function", false)                          \
    X(ERR_WRONG_FUNCTION_DECLARATION, 0xe08, "wrong function declaration", false)                  \
    X(ERR_STRING_TOO_BIG, 0xe09, "string is too big", false)                                       \
    X(ERR_UNTERMINATED_STRING, 0xe0a, "unterminated string", false)                                \
    X(ERR_UNRECOGNIZED_ESCAPE, 0xe0b, "Unrecognized escape sequence", false)                       \
    X(ERR_COMMAND_TOO_LONG, 0xe0c, "command too long", false)                                      \
    X(ERR_RESERVED_FUNCTION_NAME, 0xe0d, "reserved command name used for function name", false)    \
    X(ERR_IDENTIFIER_NAME_TOO_LONG, 0xe0e, "identificator name is too long, max 80 symbols", false) \
    X(ERR_CANT_MODIFY_CONSTANT, 0xe0f, "can't modify constant", false)                             \
    X(ERR_KEYWORD_IN_ASSIGNMENT, 0xe10, "registered keyword in assignment", false)


// The fixed underlying type lets an ErrorCode hold any int, so casting a number that has no
// enumerator is well defined. Being unscoped, the enumeration puts the ERR_ names straight into
// the including scope and lets them convert to int without a cast. ERR_SUCCESS is 0, so a
// value-initialised ErrorCode means success, and in a condition success is false and the other
// codes are true.
enum ErrorCode : int {
// Each entry becomes one enumerator: the ERR_DIVIDE_BY_ZERO line gives "ERR_DIVIDE_BY_ZERO =
// 0x305,". The message and the flag are accepted and dropped, because the helper must take the
// four arguments an entry passes. The comma belongs to the helper, as the list puts nothing
// between its entries; the one left after the last enumerator is allowed.
#define QRL_ERROR_CODE_ENUM(name, number, message, takesText) name = number,
    // The helper's name is passed without parentheses, so it is handed over unexpanded and expands
    // only where an entry supplies the arguments. A name listed twice stops the build here as a
    // redefined enumerator, but a number listed twice would pass, since two enumerators may share
    // a value; the order check further down catches that.
    QRL_ERROR_CODES(QRL_ERROR_CODE_ENUM)
#undef QRL_ERROR_CODE_ENUM
};

// Has to grow by one with each added entry: a 169th makes count(false) return 169, and the build
// stops until this says the same. It is a number of entries, not a bound on the codes, which have
// gaps: ERR_KEYWORD_IN_ASSIGNMENT is 0xe10, or 3600, so a table of this many elements can't be
// indexed by the code itself.
constexpr int ERROR_CODE_COUNT = 168;
// Covers the entries whose last field is true. An added entry with true raises both totals, one
// with false only the total above, and switching the flag of an existing entry changes this one
// alone: turning ERR_CANT_CHANGE_DIRECTORY to true would make it 22 and leave ERROR_CODE_COUNT at
// 168.
constexpr int ERROR_TEXT_CODE_COUNT = 21;

namespace error_code_detail {
// Adds up the entries by expanding the list into a row of additions instead of walking an array,
// so no table has to exist for it. It is constexpr because the static_asserts below need its value
// during compilation; that also makes it implicitly inline, so the definition can sit in a header
// that several source files include.
constexpr int count(bool textOnly)
{
    // Rises by 0 or 1 per entry, so an empty list would give 0. The first addition reads it, so it
    // needs a starting value for the call to be a constant expression.
    int n = 0;
// The condition converts to 0 or 1 in the addition. With textOnly false, !textOnly is true and
// every entry adds 1, whatever its flag. With textOnly true the flag decides: ERR_EMPTY_STRING
// adds 0, ERR_FUNCTION_NOT_FOUND adds 1. The flag must stay something the compiler can evaluate,
// such as the literals in the list.
#define QRL_ERROR_CODE_COUNT(name, number, message, takesText) n += (!textOnly || takesText);
    // No semicolon follows the call because the helper ends each statement itself. The helper can
    // be undefined only after this line, as the expansion happens here and not where
    // QRL_ERROR_CODES was defined; undefining it then keeps its name out of the including files.
    QRL_ERROR_CODES(QRL_ERROR_CODE_COUNT)
#undef QRL_ERROR_CODE_COUNT
    return n;
}
// Ties the hand-written total to the list in both directions: an entry added or removed without
// changing the constant, or the constant changed without the list, fails to compile. Code sized by
// ERROR_CODE_COUNT can thus rely on it matching the list, at no cost at run time.
static_assert(count(false) == ERROR_CODE_COUNT, "one entry per error code");
// Compares how many entries carry true, not which ones: the list alone decides that, so moving the
// flag from one entry to another keeps the total at 21 and needs no change here.
static_assert(count(true) == ERROR_TEXT_CODE_COUNT, "codes followed by the text argument");

// Strictly rising numbers, so no number is listed twice.
constexpr bool inNumberOrder()
{
    // Lies just below the smallest number in use, so the first entry passes: ERR_SUCCESS is 0, and
    // 0 <= -1 is false. Starting at 0 would reject the list at its first line. As later numbers
    // must exceed earlier ones, a negative code can't get through either.
    int previous = -1;
// Comparing neighbours is enough, since a number above its predecessor is also above those before
// it. After ERR_BAD_NAN_ARG previous is 0x117, and the next number, 0x200, passes, so gaps are
// fine. A second 0x306 right after the first gives 0x306 <= 0x306 and returns false; so does 0x301
// placed after 0x302. The assignment has to come after the comparison, or each number would be
// compared with itself and the first entry would fail.
#define QRL_ERROR_CODE_ORDER(name, number, message, takesText)                                     \
    if (number <= previous)                                                                        \
        return false;                                                                              \
    previous = number;
    // Each expansion is an if followed by a separate assignment, which works because they stand
    // directly in the function body; under an unbraced if or loop only the first would belong to
    // it. The first entry out of order returns at once, and the final true is reached only when
    // the whole list has passed.
    QRL_ERROR_CODES(QRL_ERROR_CODE_ORDER)
#undef QRL_ERROR_CODE_ORDER
    return true;
}
// A failure says that the order is broken but not where, as the result is a plain bool; look first
// at the entry just added or moved. A new code can go at the end of its hundred without
// renumbering: 0x504 fits after ERR_USER_WARNING, 0x503, and before 0x600. A table filled in list
// order is also sorted by code, so it can be searched by halving.
static_assert(inNumberOrder(), "error codes must be listed in rising number order");
} // namespace error_code_detail
