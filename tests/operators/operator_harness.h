#pragma once

// Test support for the operator functions: value builders, a compact text form of values for
// tables of expected results, and a harness that hands operands to an operator the way the
// interpreter does (left operand's cell as the stack's current cell, copies in the slots) and
// collects the error codes it records.

#include "call_context.h"
#include "list.h"
#include "machine.h"
#include "variable.h"
#include "vector.h"

#include <initializer_list>
#include <string>
#include <vector>

using OperatorFn = bool (*)(CallContext *);

Variable U();                       // undefined
Variable B(bool value);
Variable D(double value);
Variable S(const char *text);
Variable E();                       // the empty matrix
Variable M(unsigned rows, unsigned columns, std::initializer_list<double> elements);
Variable BM(unsigned rows, unsigned columns, std::initializer_list<bool> elements);
Variable IM(unsigned rows, unsigned columns, std::initializer_list<int> elements);
Variable SM(unsigned rows, unsigned columns, std::initializer_list<const char *> elements);
Variable row(std::initializer_list<double> elements);
Variable col(std::initializer_list<double> elements);

// "undef", "true", "3", "-0", "inf", "nan", "'ab'", "[]", "d1x3:1,2,3", "b2x1:1;0",
// "s1x2:'a','b'" (rows separated by ';').
std::string describe(const Variable &v);

struct Outcome {
    bool ok;
    std::string result;       // the current cell after the call
    std::vector<int> codes;   // error codes recorded during the call, in order
};

class OperatorHarness
{
public:
    OperatorHarness();
    ~OperatorHarness();

    // Sets the mode of an error code (the host's defaults: 2 for ERR_DIVIDE_BY_ZERO,
    // ERR_RESULT_IS_INF, ERR_RESULT_IS_NAN).
    void setMode(int code, int mode);

    // A binary operator: l in its cell and the left slot, r in the right slot.
    Outcome binary(OperatorFn fn, const Variable &l, const Variable &r);
    // A unary operator: the operand in its cell and the left slot.
    Outcome unary(OperatorFn fn, const Variable &operand);
    // a:s:b: a in the cell, s in the left slot, b in the right slot.
    Outcome ternary(OperatorFn fn, const Variable &a, const Variable &s, const Variable &b);

    // The result cell of the last call (still on the stack).
    const Variable &result() { return machine.stack().current(); }

private:
    Outcome run(OperatorFn fn);

    Machine machine;
};
