// The interpreter runs some instruction sequences as one grouped step when their operands are
// double scalars. Each command below runs three times with the real operators: with groups,
// with every instruction on its own, and with every instruction on its own through the
// operators alone; all three runs must leave the same outcome: result, errors with their
// lines, every variable's value and flags, and the workspace notices. The
// commands use every kind of group, both where it runs whole and where it hands over to the
// plain instructions (strings, booleans, matrices, undefined names, zero divisors, infinite
// results, indexes out of range, a loop variable that changes type).

#include "engine/engine_test_support.h"
#include "install_operators.h"
#include "value_text.h"

#include "error_record.h"
#include "item_sets.h"
#include "output.h"
#include "opcodes.h"
#include "operator_table.h"
#include "steps.h"

#include "argument_list.h"
#include "error_messages.h"
#include "function.h"
#include "function_map.h"

#include <QString>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Commands after which only the second's stores are noticed: every store here is a group.
const char *const setup = "s = 0; i = 2; v = 0:9; x = 1; a = 1; b = 2;";
const char *const afterSetup[] = {
    "s += i * 0.5;",
    "s += v[i];",
    "x = x + 2;",
    "c = a + b;",
    "c = a * b + b;",
    "a = b < 3;",
    // Loops whose turns run in one step: only the groups assign, so only the turns' stores
    // reach the workspace.
    "while (i < 5) { s += v[i]; i += 1; }",
    "while (i < 9) { x = x * 2; s += x * 0.5; i += 1; }",
    // A turn whose second group hands the loop back at once: the first group's target is
    // written back, and the targets that no turn wrote keep their values, flags and notices.
    "while (i < 5) { a += 1; x = x / b; b -= 2; i += 1; }",
};

const char *const commands[] = {
    "s = 0; for (i = 0; i < 10; i += 1) { s += i * 0.5; }",
    "v = 0:9; s = 0; for (i = 0; i < 10; i += 1) { s += v[i]; }",
    "v = 0:9; s = 0; for (i = 0; i < 12; i += 1) { s += v[i]; }",
    "v = 0:9; s = 0; for (i = 0; i < 10; i += 1) { s = s + v[i] * 2; t = v[i]; }",
    "s = 0; for (x in 1:5) s += x * 2;",
    "s = 0; for (x in 2.5:5) s += x; for (x in -2:2) s = s * 10 + x; for (x in 5:1) s += 1;",
    "s = 0; for (x in 1e15:1e15 + 3) s = x;",
    // Loops whose body is one group x = x OP E run their turns in one step: x, y or K the loop
    // variable or x itself, a variable no turn changes, a row of doubles, and every way out of
    // the turns (an operand that is no double, a zero divisor, an infinite or boolean result).
    "c = 3; s = 0.1; for (x in 1:7) s += x * c; t = s; for (x in [1, 2.5, -4]) s -= s / x;",
    "for (x in 1:4) x += x * 2; s = 1; for (k in 1:5) s += s * k; for (k in 2:4) s = s * s;",
    "z = 0; s = 0; for (x in -2:2) s += z / x; t = 1; for (x in 1:2000) t = t * 2;",
    "for (k in 1:4) k = k < 3; s = 0; for (x in 1:4) s = s < x;",
    "t = 0; for (x in 1:4) t += x > 2;",
    "v = [2]; t = 0; for (x in 1:3) t += v * x; s = \"a\"; for (x in 1:3) s += x * 2;",
    "z = 0; s = 0;\nfor (x in -1:1)\n  s += z / x;\nt = s;\nfor (x in 1:3)\n  s += t * 2;",
    "n = 0; for (x in 1:3) { n += x; x = \"s\"; }",
    "s = 0; for (x, k in 4:6) s += x * k; for (x, k in 1:3) { x = \"t\"; s += k; }",
    "s = 0; for (i in 1:3) { for (j in 1:10) { if (j > i) break; s += j; } }",
    "a = 1; b = \"z\"; for (x in a:b) s = x;",
    "a = 1; b = 1/0; for (x in a:b) s = x;",
    "s = 0; for (x in 1:4) { if (x == 2) continue; s += x; }",
    "s = 0; for (x in [1, 2; 3, 4]) s = s + x;",
    "s = 0; for (x in [1; 2; 3]) s = s + x;",
    "n = 0; for (x in 1:3) { x = \"a\"; n += 1; }",
    "s = \"a\"; for (i = 0; i < 3; i += 1) { s += i * 2; }",
    // Appends to a string variable: a constant or a variable appended, the variable itself, a
    // copy taken before, empty strings, and values an append leaves to the operator.
    "s = \"a\"; t = s; for (i = 0; i < 3; i += 1) { s += \"bc\"; } u = \"x\"; y = \"yz\";"
    " u = u + y; u = u + u; w = u; u += \"\"; e = \"\"; e += \"\"; e = e + y; e += \"q\";",
    "m = [\"a\"]; m += \"b\"; k = \"c\"; m = m + k; n = 1; n += \"c\";",
    "s = \"a\"; t = 2; s = s + t;",
    "x = 1; y = x / 0;",
    "x = 1; z = 0; y = x % z;",
    "x = 1e308; y = x * 10;",
    "x = 1e308; x = x * 10;",
    "x = 2; y = x < 3; z = x == 2; w = x != 2; u = x >= 2; q = x <= 1; r = x > 1;",
    "t = true; y = t + 1; z = t < 2;",
    "y = u + 1;",
    "x = 1; y = x + u;",
    "x = 5; while (x > 0) x -= 2;",
    "x = 3; if (x % 2) { y = 1; } else { y = 2; }",
    "x = 0; if (x) { y = 1; } else { y = 2; }",
    "a = 2; b = 3; c = a ^ b; d = a .* b; e = b \\ a; f = a ./ b; g = a .\\ b; h = a .^ b; "
    "k = a * b; l = a - b;",
    "m = [1, 2]; x = 1; y = m + x; x = x + m;",
    "x = 1; x = x < 2; x = x + 1;",
    "s = \"ab\"; t = s + 1;",
    "v = [1, 2, 3]; i = 1.5; x = v[i]; i = -1; y = v[i];",
    "v = [true, false]; i = 0; x = v[i]; s = 0; s += v[i];",
    "s = 0; for (x in 1:10) { if (x > 3) break; s += x; }",
    "s = 0; for (x in 1:10) { if (x % 2 == 0) continue; s += x; }",
    "s = 0; for (x, k in 5:7) s += x * k;",
    "v = []; for (i = 0; i < 5; i += 1) { v[end + 1] = i; }",
    // Stores by `end` and into lines: appends and writes in place, a shared block, a column, a
    // boolean row, a string row, a proper matrix, values and indexes of other kinds.
    "v = [1, 2]; w = v; x = 4; v[end + 1] = 3; v[end + 1] = x; v[end] = -x; v[0] = 7;"
    " v[end + 0.5] = 8; c = [1; 2]; c[end + 1] = 3; c[0] = x; y = v[end - 1] + c[end];",
    "b = [true]; t = false; b[end + 1] = t; b[0] = t; s = [\"a\"]; s[end + 1] = \"b\";"
    " b[end + 1] = 1;",
    "v = [1, 2]; v[end + 1] = \"s\";",
    "v = [1, 2]; v[end + 1] = [3, 4];",
    "v = [1, 2]; v[end + 3] = 5; v[end - 9] = 1;",
    "m = [1, 2; 3, 4]; m[end] = 5; m[end + 1] = 6;",
    "u[end + 1] = 1; q[end + 1] = true; e = []; e[end + 1] = nope;",
    "s = 5; y = s[end + 1];",
    "v = [1, 2]; k = true; v[k] = 3;",
    "function a(n) {\n  g = [];\n  for (k = 0; k < n; k += 1) {\n"
    "    g[end + 1] = k; g[k] = g[k] * 2;\n  }\n  return g;\n}\n"
    "r = a(3); v = [1]; v[end + 1] = r[end];",
    "i = 0; do { i += 1; } while (i < 4);",
    // The bound rule of v[i] inside turns: fractional indexes, one below 0 (-0.5 too) and one
    // past the end, in while and for-in loops and among a function's locals.
    "v = [10, 20, 30, 40]; s = 0; i = 2.5; n = 0; while (n < 9) { s = s + v[i]; i = i - 1; n += 1; }",
    "v = [10, 20, 30, 40]; s = 0; i = 0.5; while (i < 10) { s += v[i]; i += 1; }",
    "v = [10, 20, 30, 40]; s = 0; i = 1; low = -2; while (i > low) { s += v[i]; i -= 0.75; }",
    "v = [10, 20, 30, 40]; s = 0; i = -0; while (i < 4) { s += v[i]; i += 0.5; }",
    "v = [10, 20, 30, 40]; s = 0; k = 3.5; for (x in 1:6) { s += v[k]; k -= 1; }",
    "function f(w, i) {\n  t = 0;\n  n = 0;\n  while (n < 5) { t += w[i]; i -= 1; n += 1; }\n"
    "  return t;\n}\nr = f([1, 2, 3], 2.5);",
    // A turn whose second group hands the loop back at once: the loop variable (a copy of an
    // undefined value before the loop, so without the `fresh` bit) and the first group's
    // target are written back, the targets that no turn wrote keep their values and flags.
    "function n() {\n  z = 1;\n}\nk = n(); a = 0; b = 2; x = 1; for (k in 1:5) { a += 1; x = x / b; b -= 2; }",
    // Three-part for and while loops whose body is a few groups run their turns in one step:
    // groups that read what another assigns, a condition on a variable the body changes, an
    // inner loop on the line of its outer one, a body on lines of its own with an element out
    // of range on the way, a function's locals, a boolean, infinite and string result, a
    // condition on a string, and bodies of four groups and of more.
    "s = 0; t = 1; i = 0; while (i < 6) { s += t * 2; t += s; i += 1; }",
    "n = 10; i = 0; while (i < n) { n -= 1; i += 1; }",
    "j = 0; while (j < 10 & j < 4) { j += 1; } i = 0; n = 6; while (i < n | i > 100) { n -= 1; i += 1; } t = \"a\"; while (i < 9 | t == 1) { i += 1; }",
    "s = 0; for (k = 0; k < 3; k += 1) { for (i = 0; i < 4; i += 1) { s += i * k; } }",
    "v = 0:3; s = 0; i = 0;\nwhile (i < 6) {\n  s += v[i];\n  i += 1;\n}",
    "function f(n) {\n  s = 0;\n  for (i = 0; i < n; i += 1) { s += i % 3; }\n  return s;\n}\nr = f(7);",
    "i = 0; b = 0; while (i < 4) { b += i > 1; i += 1; } x = 1e300; while (i < 8) { i += 1; x = x * 1e5; }",
    "i = 0; s = \"a\"; t = \"b\"; while (i < 3) { s += t; i += 1; } k = \"a\"; while (k < 3) { k += 1; }",
    "a = 0; b = 0; c = 0; i = 0; while (i < 3) { a += 1; b += a; c += b; i += 1; }"
    " d = 0; e = 0; while (i < 6) { a += 1; b += a; c += b; d += c; e += d; i += 1; }",
    // Conditions that join two comparisons with & or |: both sides computed (an error on the
    // second side though the first is false), on doubles and on what is no number.
    "i = 0; s = 0; while (i < 5 & s >= 0) { s += i; i += 1; } k = 0; while (k > 3 | k < 2) { k += 1; }",
    "x = 1; t = \"a\"; if (x > 0 | t == 1) { y = 2; } if (x < 0 & nope > 1) { y = 1; }",
    "n = 0 / 0; if (n < 1 | n >= 1) { y = 1; } else { y = 2; } if (x - 1 & x > 0) { y = 3; }",
    "function f(n) {\n  if (n < 2) { return n; }\n  return f(n - 1) + f(n - 2);\n}\nr = f(10);",
    "function g(a) {\n  b = a * 2;\n  return b;\n}\ns = 0; for (i = 0; i < 5; i += 1) { s = s + g(i); }",
    "function h(a) {\n  return a + q;\n}\nr = h(1);",
    "function k(v) {\n  t = 0;\n  for (e in v) t += e;\n  return t;\n}\nr = 0; for (i in 1:3) r += k(1:i);",
    "function p(a) {\n  for (e in 1:3) { if (e == a) return e * 10; }\n  return -1;\n}\nr = p(2) + p(5);",
    "function w(a, b) {\n  return a + b;\n}\nr = w(1);",
    "function m(a) {\n  return a;\n}\nr = m(\"s\"); q = m([1, 2]); t = m(true);",
    "function u() {\n  return z;\n}\nr = u();",
    "function c(a) {\n  return a * 2;\n}\nr = c(\"s\"); q = c(1e308); t = c(3);",
    "function r(n, a) {\n  s = \"x\";\n  m = a * n;\n  if (n > 0) { m = m + r(n - 1, a); }\n"
    "  return m;\n}\nq = r(3, [1, 2]); w = r(2, 1); e = r(1, \"s\");",
    "function y(a) {\n  if (a > 0) { b = a; return y(a - 1) + b; }\n  return b;\n}\n"
    "r = y(3);",
    "function o(a) {\n  return i(a) * 2;\n}\nfunction i(b) {\n  t = b + 1;\n  return t;\n}\n"
    "s = 0; for (k = 0; k < 4; k += 1) { s = s + o(k) + i(k); }",
    // One-argument calls whose argument a variable or x OP K gives: user functions of one
    // parameter take it straight, anything else (built-ins, two parameters, an argument that
    // is no double, an undefined name, a call too deep) runs the group and then the call.
    "function e(a) {\n  return calls() + a;\n}\nx = 2; y = 3; r = e(x); q = e(x * 2); t = e(x + y);"
    " c = count(x) + count(x + 1) + plus1(x) + plus1(x - 1);",
    "function d(a, b) {\n  return a;\n}\nx = 1; r = d(x); q = d(x + 1);",
    "function g(a) {\n  return a;\n}\nr = g(nope); q = g(nope + 1); u = nothing(); t = g(u);",
    "function g(a) {\n  return a;\n}\nm = [1, 2]; s = \"ab\"; r = g(m); q = g(s); t = g(m); w = g(s + 1);"
    " x = 4; z = g(x); v = g(x < 5); k = g(m + 1);",
    "function n(a) {\n  if (a < 1) { return 0; }\n  return 1 + n(a - 1);\n}\nx = 6; r = n(x); q = n(x + 2);",
    "function b(a) {\n  c = a + 1;\n  return c + missing;\n}\nx = 1;\nr = b(x);\nq = b(x * 2);",
    "function z(a) {\n  return z(a + 1);\n}\nr = z(1);",
    "function v(a) {\n  t = a;\n  return t * 2;\n}\nx = 1; s = 0; for (i = 0; i < 4; i += 1) { s = s + v(i) + v(i * x); x = \"q\"; }",
    // Calls whose arguments are variables and numbers: a user function of as many parameters
    // takes them straight (every type, the same variable twice, a body that begins otherwise
    // than with a return, a recursion on its locals); built-ins, another count, a missing
    // function and a variable never assigned run the instructions one by one. The bodies
    // compute top OP y and top OP K on doubles and hand anything else to the operator.
    "function g(x, y, z) {\n  return x * y + z;\n}\nx = 2; s = \"a\"; m = [1, 2]; b = true;"
    " r = g(x, 0.5, 2); q = g(x, x, x); w = g(1, 2, s); t = g(x, 1, m); u = g(b, 1, 2); k = g(x, 1, b);",
    "function c(a, b) {\n  n = a - b;\n  return n * 2 - 1;\n}\nx = 3; y = 1; r = c(x, y); q = c(x, -1); w = c(y, \"s\");"
    " z = count(x, y) + count(x, 2); p = plus1(x, y); e = c(x, y, 1);",
    "function d(n, acc) {\n  if (n < 1) { return acc; }\n  j = n - 1;\n  a = acc + n;\n  return d(j, a);\n}\n"
    "x = 5; r = d(x, 0); q = d(x, nope); w = none(x, 1);",
};

// How a command runs: with the groups of steps, every instruction on its own, or every
// instruction on its own through the operators alone (the interpreter computes no case on
// scalars itself).
enum class Paths { GROUPED, PLAIN, OPERATORS };

// Runs a command on a machine of its own and describes everything it left behind.
class CommandRun : public engine_test::EngineTest
{
public:
    explicit CommandRun(Paths paths) : paths(paths) {}
    void TestBody() override {}

    std::string outcome(const char *command, const char *first = nullptr)
    {
        SetUp();
        install_operators();
        set_step_grouping(paths == Paths::GROUPED);
        call_every_operator(paths == Paths::OPERATORS);
        if (first) {
            EXPECT_EQ(runText(QString::fromUtf8(first)), 0);
            updateItemSet.clear();
            consoleOutput.clear();
        }
        const int result = runText(QString::fromUtf8(command));
        call_every_operator(false);
        set_step_grouping(true);
        std::string text = "result " + std::to_string(result) + " stack "
                           + std::to_string(machine.stackDepth()) + "\n";
        for (int code : errorCodes())
            text += "error " + std::to_string(code) + " line " + std::to_string(firstError().line) + "\n";
        const IndexHash<Variable> &table = script.symbolTable();
        for (int i = 0; i < table.size(); ++i) {
            const Variable &v = table.valueAt(i);
            text += std::string(table.nameAt(i).str()) + " = " + value_text(v) + " flags "
                    + std::to_string(v.flags()) + "\n";
        }
        for (int id : updateItemSet)
            text += std::string("noticed ") + table.nameAt(id).str() + "\n";
        TearDown();
        return text;
    }

    // The kinds of step that the command's code (and its function bodies) decode to.
    std::set<int> kinds(const char *command)
    {
        SetUp();
        EXPECT_TRUE(compile(QString::fromUtf8(command)));
        std::set<int> found;
        const auto add = [&found](const Script &unit) {
            std::vector<Step> steps;
            const std::vector<Variable> *constants = unit.constantList();
            decode_steps(unit.code().data(), int(unit.code().size()),
                         constants ? constants->data() : nullptr,
                         constants ? uint32_t(constants->size()) : 0, steps);
            for (const Step &step : steps)
                found.insert(step.kind);
        };
        add(script);
        for (int id : script.definedFunctions())
            if (const Function *record = script.localFunctions().find(id))
                add(*record->body);
        TearDown();
        return found;
    }

private:
    Paths paths;
};

TEST(GroupedSteps, RunAsTheirInstructionsDo)
{
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        const std::string grouped = CommandRun(Paths::GROUPED).outcome(command);
        EXPECT_EQ(grouped, CommandRun(Paths::PLAIN).outcome(command));
        EXPECT_EQ(grouped, CommandRun(Paths::OPERATORS).outcome(command));
    }
    for (const char *command : afterSetup) {
        SCOPED_TRACE(command);
        const std::string grouped = CommandRun(Paths::GROUPED).outcome(command, setup);
        EXPECT_EQ(grouped, CommandRun(Paths::PLAIN).outcome(command, setup));
        EXPECT_EQ(grouped, CommandRun(Paths::OPERATORS).outcome(command, setup));
    }
}

// Without this the comparison above could pass with no group or decoded step at all.
TEST(GroupedSteps, EveryKindOccursInTheCommands)
{
    std::set<int> found;
    for (const char *command : commands)
        for (int kind : CommandRun(Paths::GROUPED).kinds(command))
            found.insert(kind);
    for (int kind = STEP_STORE_POP; kind < STEP_KIND_COUNT; ++kind)
        EXPECT_EQ(found.count(kind), 1u) << "kind " << kind;
}

// Loops made from a fixed seed, of the shapes whose turns run in one step and of their
// neighbours: while loops under one comparison or two joined by & or |, three-part for loops,
// for-in loops over ranges and rows, with bodies of one to five groups (five is one too many)
// on one line or on lines of their own, in the workspace or among a function's locals. Their
// operands are the groups' own targets, variables no group assigns, numbers and elements of a
// row, with values that hand the turns back to the steps: zero divisors, infinite, NaN and
// boolean results, strings, matrices, indexes that are fractional, negative or past the end.
class LoopMaker
{
public:
    explicit LoopMaker(unsigned seed) : random(seed) {}

    // The variables' values before the loop, and the loop (or a function that runs it, and its
    // call).
    void make(std::string &setup, std::string &loop)
    {
        static const char *const values[] = {
            "0", "1", "2", "3", "0.5", "2.5", "-1.5", "-3", "7", "1e308", "-1e308", "-0",
            "true", "\"s\"", "[1, 2]",
        };
        static const char *const rows[] = {
            "[10, 20, 30, 40]", "0:5", "[1.5; 2.5; 3.5]", "[]", "[true, false]", "[\"a\"]", "4",
        };
        std::string a = pick(values, 10), b = pick(values, 10), c = pick(values),
                    d = pick(values), v = pick(rows, 3);
        const bool inFunction = chance(4);
        loopVariable.clear();
        std::string text = loopText();
        if (inFunction) {
            setup.clear();
            loop = "function f(a, b, c, d, v) {\n  n = 0;\n  " + text
                   + "\n  s = [a, b, c, d, n];\n  return s;\n}\nr = f(" + a + ", " + b + ", " + c
                   + ", " + d + ", " + v + ");";
            return;
        }
        setup = "a = " + a + "; b = " + b + "; c = " + c + "; d = " + d + "; v = " + v + "; n = 0;";
        loop = text;
    }

private:
    bool chance(unsigned in) { return random() % in == 0; }
    template <size_t n> std::string pick(const char *const (&list)[n], size_t first = n)
    {
        return list[random() % first];
    }
    std::string number()
    {
        static const char *const numbers[] = {"0", "1", "2", "3", "0.5", "10", "1e300"};
        return pick(numbers);
    }
    std::string variable(bool withLoopVariable = true)
    {
        static const char *const names[] = {"a", "b", "c", "d"};
        if (withLoopVariable && !loopVariable.empty() && chance(3))
            return loopVariable;
        return chance(6) ? std::string("n") : pick(names);
    }
    std::string operand() { return chance(2) ? number() : variable(); }
    std::string op()
    {
        static const char *const ops[] = {"+", "-", "*", "/", "%", "^", ".*", "./", "<", "==", "!="};
        return pick(ops, chance(8) ? 11 : 8);
    }
    // A target: a variable that no loop steers by (or the for-in loop's own variable).
    std::string target()
    {
        static const char *const names[] = {"a", "b", "c", "d"};
        if (!loopVariable.empty() && chance(5))
            return loopVariable;
        return pick(names);
    }
    std::string group()
    {
        static const char *const assignments[] = {"+=", "-=", "*=", "/=", "^=", ".*=", "./="};
        const std::string x = target();
        switch (random() % 5) {
        case 0: return x + " " + pick(assignments) + " " + operand() + ";";
        case 1: return x + " = " + x + " " + op() + " " + operand() + ";";
        case 2: return x + " += " + variable() + " " + op() + " " + operand() + ";";
        case 3: return x + " -= " + variable() + " * " + operand() + ";";
        default: return x + " += v[" + variable() + "];";
        }
    }
    // One to five groups, `count` among them placed at random, each on its own line or not.
    std::string body(const std::string &count = std::string())
    {
        std::vector<std::string> statements;
        const unsigned groups = 1 + random() % (chance(6) ? 5 : 4);
        for (unsigned i = 0; i < groups; ++i)
            statements.push_back(group());
        if (!count.empty())
            statements.insert(statements.begin() + long(random() % (statements.size() + 1)), count);
        const std::string between = chance(3) ? "\n    " : " ";
        std::string text;
        for (const std::string &statement : statements)
            text += between + statement;
        return "{" + text + (between == " " ? " }" : "\n  }");
    }
    std::string bound() { return std::to_string(random() % 7); }
    std::string loopText()
    {
        switch (random() % 6) {
        case 0: return "while (n < " + bound() + ") " + body("n += 1;");
        case 1: return "while (n < " + bound() + " & " + variable() + " " + op() + " " + operand()
                       + ") " + body("n += 1;");
        case 2: return "while (" + variable() + " " + op() + " " + operand() + " & n <= " + bound()
                       + ") " + body("n += 1;");
        case 3: return "while (n < " + bound() + " | n == 100) " + body("n += 1;");
        case 4: return "for (n = 0; n < " + bound() + "; n += 1) " + body();
        default: {
            static const char *const ranges[] = {"1:5", "0.5:4", "-2:3", "v", "5:1", "[1, 2.5, -4]"};
            const std::string range = pick(ranges);
            loopVariable = chance(2) ? "x" : "k";
            return "for (" + loopVariable + " in " + range + ") " + body();
        }
        }
    }

    std::mt19937 random;
    std::string loopVariable;  // of the for-in loop being made
};

TEST(GroupedSteps, MadeLoopsRunAsTheirInstructionsDo)
{
    LoopMaker maker(73);
    int forInTurns = 0, conditionTurns = 0;
    const int loops = 400;
    for (int i = 0; i < loops; ++i) {
        std::string setup, loop;
        maker.make(setup, loop);
        SCOPED_TRACE(setup + "\n" + loop);
        const char *const first = setup.empty() ? nullptr : setup.c_str();
        const std::string grouped = CommandRun(Paths::GROUPED).outcome(loop.c_str(), first);
        EXPECT_EQ(grouped, CommandRun(Paths::PLAIN).outcome(loop.c_str(), first));
        EXPECT_EQ(grouped, CommandRun(Paths::OPERATORS).outcome(loop.c_str(), first));
        const std::set<int> kinds = CommandRun(Paths::GROUPED).kinds(loop.c_str());
        forInTurns += int(kinds.count(STEP_LOOP_TURNS));
        conditionTurns += int(kinds.count(STEP_CONDITION_TURNS));
    }
    // Without these, the loops could all miss the turns.
    EXPECT_GT(forInTurns, loops / 10);
    EXPECT_GT(conditionTurns, loops / 5);
}

class GroupedCode : public engine_test::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        install_operators();
    }
};

// A jump into the middle of a group runs the instructions from there on: here x = y + 1 by
// the tail of the group that computes x = x + 1.
TEST_F(GroupedCode, AJumpIntoAGroupRunsItsTail)
{
    const int x = id("x"), y = id("y");
    script.symbolTable().at(x).setDouble(100.0);
    script.symbolTable().at(y).setDouble(10.0);
    engine_test::Code code;
    code.op16(OP_LOAD, y).op(OP_JUMP).u16(4);  // to the DOUBLE_1 at 9
    code.op16(OP_LOAD, x).op(OP_DOUBLE_1).op(OP_ADD).op16(OP_STORE, x).op(OP_POP);
    ASSERT_EQ(code.size(), 15);
    assemble(code);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(number("x"), 11.0);
}

// A built-in called on a variable is called where the variable is loaded, also where the step
// after the call is one that a body's first step can be (POP and return x OP K): that step is
// the caller's own, not the first of a body that the call entered, and runs as it stands. The
// code is `plus1(v); return x + 1;`.
TEST_F(GroupedCode, ABuiltInCallBeforeAReturnOfABinaryGoesOnThere)
{
    const int v = id("v"), x = id("x");
    script.symbolTable().at(v).setDouble(-3.0);
    script.symbolTable().at(x).setDouble(10.0);
    engine_test::Code code;
    code.op16(OP_LOAD, v).op16(OP_CALL, function_id(String("plus1"))).u8(1);
    code.op(OP_POP).op16(OP_LOAD, x).op(OP_DOUBLE_1).op(OP_ADD).op(OP_RETURN);
    assemble(code);
    std::vector<Step> steps;
    decode_steps(code.bytes.data(), code.size(), nullptr, 0, steps);
    ASSERT_EQ(steps[0].kind, STEP_LOAD_CALL);
    ASSERT_EQ(steps[7].kind, STEP_RETURN_BINARY);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(machine.stackDepth(), 1);
    EXPECT_EQ(machine.stack().current().getDouble(), 11.0);
}

// A test's stand-in for an operator is always called, also inside a group.
TEST_F(GroupedCode, AReplacedOperatorIsCalledInsideAGroup)
{
    static int calls = 0;
    calls = 0;
    OperatorFunction installed = operatorTable.op_add;
    static OperatorFunction forward = nullptr;
    forward = installed;
    operatorTable.op_add = [](CallContext *context) {
        ++calls;
        return forward(context);
    };
    EXPECT_EQ(runText("s = 0; for (i = 0; i < 4; i += 1) { s += i * 0.5; }"), 0);
    EXPECT_EQ(number("s"), 3.0);
    EXPECT_EQ(calls, 8);  // four sums and four increments
    calls = 0;
    EXPECT_EQ(runText("s = 0; for (i in 1:4) s += i * 0.5;"), 0);  // a loop run as turns
    operatorTable.op_add = installed;
    EXPECT_EQ(number("s"), 5.0);
    EXPECT_EQ(calls, 4);
}

// Scalar steps go on without looking at the stop flag, so every loop made of them alone has to
// see a stop at its jump back. Each loop here is grouped whole; a stop pressed from another
// thread once it runs ends it (a loop that missed the stop would run for minutes and end
// without the error).
std::atomic<bool> loopStarted{false};

bool builtin_started(CallContext *c)
{
    ArgumentList args(c);
    args.result.setBoolean(true);
    loopStarted.store(true);
    return true;
}

TEST_F(GroupedCode, AStopEndsLoopsOfGroupedSteps)
{
    set_builtin_function("loop_started", Function::createNative(&builtin_started));
    const char *const loops[] = {
        "i = 0; loop_started(); while (1) { i += 1; }",
        "s = 0; loop_started(); for (i = 0; i < 1e12; i += 1) { s += i * 0.5; }",
        "s = 0; loop_started(); for (k in 0:4e9) { s = s + k; }",
        "s = 0; loop_started(); for (k in 0:4e9) s += k * 0.5;",
        "s = 0; loop_started();\nfor (k in 0:4e9)\n  s += k * 0.5;",
        "s = 0; loop_started(); for (x, k in 0:4e9) s += x * k;",
        "v = 0:9; s = 0; loop_started(); for (i = 0; i < 1e12; i += 1) { s += v[3]; x = s > 2; }",
        "s = 0; i = 0; loop_started(); while (i < 1e12) { s += i; i += 1; }",
        "i = 0; loop_started(); while (i >= 0 & i < 1e12) { i += 1; }",
        "s = 0; loop_started(); for (k = 0; k < 2; k += 1) { for (i = 0; i < 1e12; i += 1) { s += i; } }",
    };
    for (const char *loop : loops) {
        SCOPED_TRACE(loop);
        consoleOutput.clear();
        loopStarted.store(false);
        std::thread stopper([this] {
            while (!loopStarted.load())
                std::this_thread::yield();
            machine.terminate();
        });
        const int result = runText(QString::fromUtf8(loop));
        loopStarted.store(true);  // lets the stopper go when the loop failed to start
        stopper.join();
        machine.clearStop();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(errorCodes(), std::vector<int>{ERR_PROCESS_TERMINATED});
    }
}

} // namespace

// A step's payload is read through the accessor of the member its kind holds; reading another
// stops a build that runs the tests, so a handler that reads the wrong member cannot pass.
#ifndef NDEBUG
TEST(GroupedSteps, AReadOfAnotherKindsPayloadStopsTheRun)
{
    std::vector<Step> steps;
    const uint8_t code[] = {OP_LOAD, 0, 0, OP_POP};
    decode_steps(code, int(sizeof(code)), nullptr, 0, steps);
    ASSERT_EQ(steps[0].kind, STEP_LOAD);
    EXPECT_EQ(steps[0].variable(), 0);
    EXPECT_DEATH(static_cast<void>(steps[0].group()), "ASSERTION FAILED");
    EXPECT_DEATH(static_cast<void>(steps[3].variable()), "ASSERTION FAILED");
}
#endif
