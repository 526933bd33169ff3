#pragma once

// Test support for the math built-ins: value builders, a compact text form of values, and a
// call that hands arguments to a built-in the way the interpreter does (on the value stack,
// the last argument on top, the callee's identifier on the invocation stack) and reports what
// the built-in left behind.

#include "variable.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace math_test {

Variable U();                       // undefined
Variable B(bool value);
Variable D(double value);
Variable S(const char *text);
Variable E();                       // the empty matrix
Variable M(unsigned rows, unsigned columns, std::initializer_list<double> elements);
Variable M(unsigned rows, unsigned columns, const std::vector<double> &elements);
Variable BM(unsigned rows, unsigned columns, std::initializer_list<bool> elements);
Variable IM(unsigned rows, unsigned columns, std::initializer_list<int> elements);
Variable SM(unsigned rows, unsigned columns, std::initializer_list<const char *> elements);
Variable row(std::initializer_list<double> elements);
Variable col(std::initializer_list<double> elements);

// "undef", "true", "3", "-0", "inf", "-inf", "nan", "0.1", "'ab'", "[]", "d1x3:1,2,3",
// "b2x1:1;0", "s1x2:'a','b'", "i1x2:1,2" (rows separated by ';'). Numbers are written with
// the fewest digits that read back as the same double.
std::string describe(const Variable &v);
std::string number_text(double x);

struct Call {
    bool ok = false;
    Variable value;             // what the call left on top of the stack
    std::vector<int> codes;     // error codes recorded, in order
    int left = 0;               // values left in place of the arguments (1 when balanced)
    std::string text() const { return describe(value); }
};

// Calls built-in `name` with `args`; the engine's services must have been started.
Call call(const char *name, const std::vector<Variable> &args);

// The 0-based argument index and the given type of the first "Bad argument" record of the
// last call (-1, -1 when there is none).
struct BadArgument { int index = -1; int given = -1; int expected = -1; };
BadArgument last_bad_argument();

// One row of a table of calls: the built-in, its arguments, the text of the result (or of the
// value left in the result slot after a failure; "" leaves it unchecked) and the codes recorded.
struct Case {
    const char *name;
    std::vector<Variable> args;
    const char *expected;
    std::vector<int> codes;
};

// "name(arg, ...)" with the arguments described.
std::string label(const Case &c);
// Runs every case: success exactly when no code is expected, the codes and the result as
// expected, and one value left in place of the arguments (except after a count error).
void run_cases(const std::vector<Case> &cases);

extern const std::vector<int> ok;
extern const std::vector<int> countError;

} // namespace math_test
