#pragma once

// The match operator against Qt's QRegExp, used as the operator's expression language is
// defined: generated expressions and subjects, weighted to counted repetitions, nested groups,
// back-references and lookaheads, each tested by the pattern list and by QRegExp (in a child
// process, so that an expression on which QRegExp crashes or runs for long ends only that
// child), and the two answers judged. The fuzz target `pattern_reference` and the benchmark
// `bench/patterns_reference` share it.

#include "pattern_match.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pattern_reference {

// The choices of a generator, read from bytes (a fuzzer's input, or random bytes): 0 once
// they run out.
class Choices
{
public:
    Choices(const uint8_t *data, size_t size) : _data(data), _size(size) {}
    // A number from 0 to n - 1.
    unsigned below(unsigned n);
    // True with the chance `percent` in 100.
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    const uint8_t *_data;
    size_t _size;
    size_t _at = 0;
};

// A generated expression with its subjects, and what it holds where QRegExp's answer may differ
// from the operator's by QRegExp's own rules.
struct Case
{
    std::string pattern;
    std::vector<std::string> subjects;
    // QRegExp refuses an expression with more than 13 lookaheads, counting the copies it makes
    // of a lookahead under a counted repetition, and never matches it.
    bool lookaheads = false;
    // A back-reference inside the group it refers to: QRegExp reads what the group matched
    // so far.
    bool referenceInsideItsGroup = false;
    // A back-reference to a group inside a lookahead: QRegExp keeps no captures of a
    // lookahead.
    bool referenceIntoLookahead = false;
};

// Makes an expression and a few subjects from the choices. The expression stays within what
// QRegExp takes at once (its copies of counted repetitions, its nesting), the subjects within
// 2,100 characters.
Case generate(Choices &choices);

// What the pattern list answered for each subject, with the steps and the processor time of
// each test.
struct Ours
{
    std::vector<MatchOutcome> outcomes;
    std::vector<uint64_t> steps;
    std::vector<double> seconds;
};

// The steps of a test that take about a second of one core in a release build (the whole
// allowance takes a few).
constexpr uint64_t secondOfSteps = PatternList::defaultMaxSteps / 5;

// Tests each subject on a pattern list of one expression with an allowance of `maxSteps[k]`
// for subject k.
Ours run_ours(const Case &c, const std::vector<uint64_t> &maxSteps);

// What QRegExp answered, in a child process that ends after `cpuSeconds` of processor time.
struct Reference
{
    bool finished = false;        // false: the child crashed or ran out of its time
    bool valid = false;           // whether QRegExp took the expression
    std::vector<bool> matches;
    std::vector<double> seconds;  // processor time of each test, the expression's reading
                                  // included in the first
};

Reference run_reference(const Case &c, unsigned cpuSeconds);

// A test that takes QRegExp less than this is one the operator must answer (with QRegExp's
// answer, outside the classes above) within about a second.
constexpr double quickForQRegExp = 0.1;

// Whether QRegExp's time binds the operator on subject k: QRegExp answered it at once, by the
// rules the operator follows (outside the classes of Case, where QRegExp searches for something
// else and its time says nothing of what the operator's search takes).
bool binds(const Case &c, const Reference &reference, size_t k);

// Whether the two agree as they must: empty when they do, else what is wrong. Outside the
// classes of Case, the operator must give QRegExp's answer, and where QRegExp's time binds it
// must answer (not "Value too big"); `timed`: and within a second of processor time (in a
// release build: elsewhere its steps tell, through the allowance of run_ours).
std::string judge(const Case &c, const Reference &reference, const Ours &ours, bool timed);

// The case as text: the expression and each subject, with runs of a repeated piece shortened.
std::string describe(const Case &c);

} // namespace pattern_reference
