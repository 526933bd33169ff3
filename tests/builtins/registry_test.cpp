// The registration of the built-in names: identifiers 0 to 182 in their fixed order, aliases,
// the command-word sets, and the body that stands for a name not built yet.
#include "builtin_test_support.h"

#include "builtin_table.h"
#include "registry.h"

#include "call_context.h"
#include "error_messages.h"
#include "function.h"
#include "function_map.h"
#include "list.h"
#include "machine.h"
#include "output.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The position of a word is the identifier it must have: "sin" is 0, "cos" is 1, "tan" is 2.
// Neighbouring literals are joined as they stand, so each piece before the last ends in a space;
// without it two names would fuse into one, and a doubled space would add an empty name, because
// split keeps empty parts. Either slip changes the count that is compared with BUILTIN_NAME_COUNT.
const char *const expectedNames =
    // the math built-ins up to nan
    "sin cos tan cot sec csc asin acos atan acot asec acsc sinh cosh tanh coth sech csch asinh "
    "acosh atanh acoth asech acsch sqrt cbrt abs exp pow2 pow10 log log2 log10 zeros ones eye "
    "mtrue mfalse size rand randi length sum sumsq prod mean d2r r2d reshape sign any all is_inf "
    "is_nan min max sc cs diag dot cross hypot lpart rpart part fact ceil fix floor round count "
    "mod rem find is_odd is_even inf nan "
    // workspace text files
    "save_csv load_csv "
    // commands up to printer
    "edit vim view ls pwd cd run load merge save clear exists fn_exists clc cls quit exit rm "
    "rmdir mkdir who whos cp mv grep print disp format editrc vimrc viewrc tee tee_rc set_tee_rc "
    "tee_cc set_tee_cc prefs printer "
    // graphs
    "plot bar pie title labels grid xlabel ylabel baseline hold axis "
    // linear algebra
    "inv rank det "
    // search path, functions and errors
    "path set_path add_path rm_path fn_list which update_fn_list rm_fn assert error warning "
    "set_div_by_zero_state set_res_is_nan_state set_res_is_inf_state "
    // tests, strings and conversions
    "is_line is_row is_column is_file is_dir path_exists is_vector is_scalar is_empty is_double "
    "is_string is_bool left right strpos strcont trimmed toupper tolower bool2num bool2str "
    "num2bool num2str str2bool str2num bin2oct bin2dec bin2hex oct2bin oct2dec oct2hex dec2bin "
    "dec2oct dec2hex hex2bin hex2oct hex2dec";

QSet<QString> words(const char *text)
{
    // The list has a name of its own so that both iterators come from the same object, and it is
    // const so that begin and end do not detach it.
    const QStringList list = QString(text).split(' ');
    return QSet<QString>(list.begin(), list.end());
}

class Registry : public ::testing::Test
{
protected:
    // The tests below read process-wide tables (globalFunctionMap and the two word sets), so those
    // have to be filled before a test body runs, whichever test runs first.
    void SetUp() override { start_builtins_once(); }
};

TEST_F(Registry, BuiltinNamesHoldTheFirstIdentifiersInTheirFixedOrder)
{
    const QStringList names = QString(expectedNames).split(' ');
    // Fatal on purpose: the loop below indexes names with identifiers up to BUILTIN_NAME_COUNT -
    // 1, and a shorter list would be read past its end.
    ASSERT_EQ(names.size(), BUILTIN_NAME_COUNT);
    ASSERT_TRUE(builtins_registered());
    // Nothing took an identifier before or between them.
    EXPECT_GE(function_id_count(), BUILTIN_NAME_COUNT);
    for (int id = 0; id < BUILTIN_NAME_COUNT; ++id) {
        // Checks both directions of the order at once: a name that moved, or one inserted in the
        // middle, shifts the names after it, and the first wrong id shows where.
        EXPECT_EQ(QString::fromLatin1(function_name(id).str()), names.at(id)) << "id " << id;
        const Function *record = globalFunctionMap.find(id);
        // Fatal because the record is dereferenced right after.
        ASSERT_NE(record, nullptr) << names.at(id).toStdString();
        // The shape of a built-in's record: it owns no compiled body, has -1 in place of a
        // parameter count, and carries a native function to call.
        EXPECT_EQ(record->ownsBody, 0);
        EXPECT_EQ(record->paramCount, -1);
        EXPECT_NE(record->native, nullptr);
    }
}

TEST_F(Registry, AnAliasHasItsOwnRecordAndIdentifierButTheSameFunction)
{
    const char *const pairs[][2] = {{"edit", "vim"}, {"clc", "cls"}, {"quit", "exit"}, {"editrc", "vimrc"}};
    for (const auto &pair : pairs) {
        const int a = find_function_id(String(pair[0]));
        const int b = find_function_id(String(pair[1]));
        // A negative result means the name was not found, so it must not go on to the map lookups.
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_NE(a, b);
        // These are addresses of records: the two names must not share one, while the native
        // pointers inside the records must be equal.
        EXPECT_NE(globalFunctionMap.find(a), globalFunctionMap.find(b));
        EXPECT_EQ(globalFunctionMap.find(a)->native, globalFunctionMap.find(b)->native) << pair[0];
    }
}

TEST_F(Registry, CommandWordSets)
{
    // Sets are compared, so neither the order of the words nor a repeated word matters; a word too
    // many or too few does.
    EXPECT_EQ(commandWords,
              words("edit vim view ls pwd cd run load merge save clear rm_fn exists fn_exists clc cls "
                    "quit exit rm rmdir mkdir who whos which cp mv grep grid hold axis format disp "
                    "editrc vimrc viewrc tee prefs path printer"));
    // A subset of the set above: these sixteen words must be in both.
    EXPECT_EQ(functionCommandWords,
              words("who whos which cd ls pwd save exists fn_exists rm mkdir rmdir cp mv grep path"));
}

// A name whose built-in is not written: "Operation not supported", and the call's arguments
// give way to one boolean false, as every failing built-in leaves them.
TEST_F(Registry, PlaceholderRefusesAndKeepsTheStackBalanced)
{
    Machine machine;
    List<Variable> &stack = machine.stack();
    // 1.0 lies below the call's arguments and shows whether the placeholder takes too much; 2.0
    // and 3.0 are the arguments.
    stack.push(Variable(1.0));
    stack.push(Variable(2.0));
    stack.push(Variable(3.0));
    CallContext *context = machine.context();
    // No compiled call sets the argument count here, so the test does it by hand.
    context->argc = 2;
    // The output queue is shared by the whole process; emptying it first makes the single item
    // expected below the one this call queued.
    consoleOutput.clear();
    EXPECT_FALSE(builtin_placeholder(context));
    // Three values, less two arguments, plus one result: 3 - 2 + 1 = 2.
    EXPECT_EQ(stack.currentIndex(), 2);
    ASSERT_EQ(stack.current().type(), BOOLEAN_TYPE);
    EXPECT_FALSE(stack.current().getBoolean());
    // Steps from the top down to the value under the result, which must still be the untouched
    // 1.0.
    stack.next();
    EXPECT_EQ(stack.current().getDouble(), 1.0);
    ASSERT_EQ(consoleOutput.itemCount(), 1u);
    ASSERT_EQ(consoleOutput.items().front().kind(), int(OutputRecord::ERROR_ITEM));
    EXPECT_EQ(consoleOutput.items().front().error().code, int(ERR_OPERATION_NOT_SUPPORTED));
    consoleOutput.clear();
    machine.clearStack();
}

} // namespace
