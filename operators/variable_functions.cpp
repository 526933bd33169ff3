/*
 * Implements matrix transposition, the two range constructors and the regular expression match on
 * operands held in a CallContext. Each function checks the kinds of its operands first, then
 * builds its result in a newly allocated block or writes it to the result cell. Blocks are held by
 * a unique_ptr until store_block receives them, so an early return frees them. Failures go through
 * fail with an error code, and a stored result returns true. Both range functions only compute a
 * count and share store_range for the rest.
 */
#include "variable_functions.h"

#include "pattern_match.h"

#include "checked_convert.h"
#include "operand.h"


#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// ---------------------------------------------------------------------------------------------
// Transpose

// Element (r, context) of an m × n block goes to (context, r) of the n × m result.
template <class T, class Get>
bool transpose_block(CallContext *context, VariableType type, const Vector &m, Get get)
{
    const size_t rows = m.rowCount(), columns = m.columnCount(), n = m.count();
    std::unique_ptr<T[]> block(allocate_elements<T>(n));
    if (!block)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    // Both blocks are stored row by row. In a 2 × 3 matrix, element (0, 2) is read at index 2 and
    // written at 2 * 2 + 0 = 4.
    for (size_t r = 0; r < rows; ++r)
        for (size_t col = 0; col < columns; ++col)
            block[col * rows + r] = get(r * columns + col);
    // The dimensions are passed swapped: the old column count is the new row count.
    store_block(context, type, block.release(), n, unsigned(columns), unsigned(rows));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Ranges

// Counts of 2^32 - 1 and more are refused before anything is allocated.
constexpr double maxRangeCount = 4294967295.0;

// Makes the row a + k × step, k = 0 .. count - 1, or the empty matrix for a count that is not
// positive (NaN included). `snap` is applied to the filled block before it is stored.
template <class Snap>
bool store_range(CallContext *context, double start, double step, double count, Snap snap)
{
    if (!(count > 0.0)) {
        store_empty(context);
        return true;
    }
    // Compared as a double, before the conversion, so that the count is known to fit in 32 bits.
    if (count >= maxRangeCount)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    uint32_t n = 0;
    checked_trunc_uint32(count, n); // count is an integral value in range here
    std::unique_ptr<double[]> block(allocate_elements<double>(n));
    if (!block)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    // Each element is computed from the start rather than from the one before it, so rounding
    // errors do not add up along the row.
    for (uint32_t k = 0; k < n; ++k)
        block[k] = start + static_cast<double>(k) * step;
    snap(block.get(), n);
    store_block(context, DOUBLE_TYPE, block.release(), n, 1, n);
    return true;
}

// A range that crosses zero gets its element nearest to zero set to +0.0 when rounding left
// it a little off.
void snap_zero(double *elements, uint32_t n, double a, double s, double b)
{
    // The start must lie strictly on one side of zero, while the end may be zero itself.
    const bool crosses = (s > 0 && a < 0 && b >= 0) || (s < 0 && a > 0 && b <= 0);
    if (!crosses)
        return;
    int32_t i0 = 0;
    // -a / s is the number of steps from the start to zero: for a = -1 and s = 0.1 it is 10. An
    // index that does not convert or lies outside the block leaves the elements untouched.
    if (!checked_floor_int32(-a / s, i0) || i0 < 0 || static_cast<uint32_t>(i0) >= n)
        return;
    double ignored;
    // The tolerance depends on the fractional parts of start and step. For a = -0.5 and s = 0.25
    // they are 0.5 and 0.25, which gives 0.25 / 1000 = 0.00025.
    const double fa = std::modf(std::fabs(a), &ignored);
    const double fs = std::modf(std::fabs(s), &ignored);
    double tolerance;
    if (fa == 0 && fs == 0)
        tolerance = 0.000001;
    else if (fa == 0)
        tolerance = fs / 1000;
    else if (fs == 0)
        return; // no element can be zero
    else
        tolerance = std::min(fa, fs) / 1000;
    if (std::fabs(elements[i0]) < tolerance)
        elements[i0] = 0.0;
}

} // namespace

bool op_transpose(CallContext *context)
{
    const Variable &operand = *context->left;
    const Kind kind = kind_of(operand);
    switch (kind) {
    case Kind::Undefined:
        return fail(context, ERR_UNDEFINED_VARIABLE);
    case Kind::Empty:
        store_empty(context);
        return true;
    case Kind::BooleanMatrix: {
        const Vector &m = operand.getVector();
        return transpose_block<bool>(context, BOOLEAN_TYPE, m,
                                     [&](size_t i) { return m.getBoolean(i); });
    }
    case Kind::IntegerMatrix: {
        const Vector &m = operand.getVector();
        return transpose_block<int32_t>(context, INTEGER_TYPE, m,
                                        [&](size_t i) { return m.getInteger(i); });
    }
    case Kind::DoubleMatrix: {
        const Vector &m = operand.getVector();
        const double *elements = m.doubleArray();
        // The lambda captures the element pointer by value, so the inner loop reads the array
        // directly.
        return transpose_block<double>(context, DOUBLE_TYPE, m,
                                       [=](size_t i) { return elements[i]; });
    }
    case Kind::StringMatrix: {
        // The strings are shared with the operand, not copied.
        const Vector &m = operand.getVector();
        return transpose_block<String>(context, STRING_TYPE, m,
                                       [&](size_t i) -> const String & { return m.getString(i); });
    }
    default:
        // A scalar stays as it is.
        result_cell(context) = operand;
        return true;
    }
}

bool make_range(CallContext *context)
{
    const Variable &start = *context->left;
    const Variable &end = *context->right;
    if (kind_of(start) != Kind::Double || kind_of(end) != Kind::Double)
        return fail(context, ERR_INCOMPATIBLE_RANGE_TYPE);
    const double a = start.getDouble(), b = end.getDouble();
    // Refused before the subtraction: two equal infinities would give NaN, and so an empty matrix
    // instead of an error.
    if (std::isinf(a) || std::isinf(b))
        return fail(context, ERR_INFINITE_IN_RANGE);
    // The end is included only when a whole number of steps reaches it: 1 to 3.5 gives floor(2.5)
    // + 1 = 3 elements, 1, 2 and 3. From 3 to 1 the count is -1, and the result is empty.
    const double count = std::floor(b - a) + 1;
    return store_range(context, a, 1.0, count, [](double *, uint32_t) {});
}

bool make_step_range(CallContext *context)
{
    const Variable &step = *context->left;
    const Variable &end = *context->right;
    // The start comes in through the result cell, the same place the result goes to. Its value
    // must be read before anything is stored.
    const Variable &start = result_cell(context);
    if (kind_of(step) != Kind::Double || kind_of(end) != Kind::Double ||
        kind_of(start) != Kind::Double)
        return fail(context, ERR_INCOMPATIBLE_RANGE_TYPE);
    const double a = start.getDouble(), s = step.getDouble(), b = end.getDouble();
    if (std::isinf(a) || std::isinf(b) || std::isinf(s))
        return fail(context, ERR_INFINITE_IN_RANGE);
    // Must come before the division below.
    if (s == 0.0) {
        store_empty(context);
        return true;
    }
    // The signs of distance and step cancel out for a falling range: 5 to 0 by -2 gives floor(2.5)
    // + 1 = 3 elements, 5, 3 and 1. A step that leads away from the end gives a count of zero or
    // less, thus an empty matrix.
    const double count = std::floor((b - a) / s) + 1;
    return store_range(context, a, s, count,
                       [=](double *elements, uint32_t n) { snap_zero(elements, n, a, s, b); });
}

bool op_regexp_match(CallContext *context)
{
    const Variable &subject = *context->left;
    const Variable &pattern = *context->right;
    const Kind subjectKind = kind_of(subject);
    const Kind patternKind = kind_of(pattern);
    if (subjectKind == Kind::Undefined)
        return fail(context, ERR_UNDEFINED_FIRST_OPERAND);
    if (patternKind == Kind::Undefined)
        return fail(context, ERR_UNDEFINED_SECOND_OPERAND);

    // Every pattern is compiled once, before any subject is examined. An invalid expression
    // simply never matches.
    PatternList patterns(context->machine->stopFlag());
    // While patterns are being added, Match means that the last one was accepted; starting with it
    // lets the loop below begin.
    MatchOutcome outcome = MatchOutcome::Match;
    if (patternKind == Kind::String) {
        outcome = patterns.add(pattern.getString());
    } else if (patternKind == Kind::StringMatrix) {
        const Vector &list = pattern.getVector();
        const size_t n = list.count();
        // Stops at the first pattern that add reports as anything but Match, and that outcome
        // becomes the error.
        for (size_t i = 0; i < n && outcome == MatchOutcome::Match; ++i)
            outcome = patterns.add(list.getString(i));
    } else {
        // An empty matrix as the pattern ends here too, as its kind is neither of the two string
        // kinds.
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
    if (outcome != MatchOutcome::Match)
        return fail(context, match_outcome_error(outcome));

    if (subjectKind == Kind::String) {
        outcome = patterns.test(subject.getString());
        // NoMatch is an ordinary answer, false; any other outcome but Match aborts the operation
        // with its error.
        if (outcome != MatchOutcome::Match && outcome != MatchOutcome::NoMatch)
            return fail(context, match_outcome_error(outcome));
        result_cell(context).setBoolean(outcome == MatchOutcome::Match);
        return true;
    }
    // The subject's kind is checked only now, so when both operands are at fault the pattern's
    // error is the one reported.
    if (subjectKind != Kind::StringMatrix)
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    const Vector &subjects = subject.getVector();
    const size_t n = subjects.count();
    std::unique_ptr<bool[]> flags(allocate_elements<bool>(n));
    if (!flags)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    for (size_t i = 0; i < n; ++i) {
        outcome = patterns.test(subjects.getString(i));
        // One failing subject ends the whole operation. The flags gathered so far are freed and no
        // partial matrix is stored.
        if (outcome != MatchOutcome::Match && outcome != MatchOutcome::NoMatch)
            return fail(context, match_outcome_error(outcome));
        flags[i] = outcome == MatchOutcome::Match;
    }
    // The result has the shape of the subject matrix, with one flag for each string, whatever the
    // number of patterns.
    store_block(context, BOOLEAN_TYPE, flags.release(), n, subjects.rowCount(),
                subjects.columnCount());
    return true;
}
