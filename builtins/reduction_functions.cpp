// Sums, products and means; minimum and maximum; counting, searching and sizes.
#include "builtin_table.h"
#include "elementwise_frame.h"

#include "argument_list.h"
#include "element_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <memory>
#include <type_traits>

namespace {

// Truth of a matrix element or a scalar: a double unless it is 0 (NaN is true), a boolean as
// it is, a string unless it is empty.
inline bool truth(double x) { return x != 0; }
inline bool truth(bool b) { return b; }
inline bool truth(const String &s) { return !s.isEmpty(); }

// Scalar results of a reduction.
inline void set_scalar(Variable &slot, double value) { slot.setDouble(value); }
inline void set_scalar(Variable &slot, bool value) { slot.setBoolean(value); }
inline void set_scalar(Variable &slot, const String &value) { slot.setString(value); }

// A row or a column reduces to one scalar; any other matrix to a column with one result per
// row. `run(elements, n)` reduces n consecutive elements; `type` is the results' element type.
template <typename Out, typename In, typename Run>
bool reduce_rows(const CallArguments &arguments, Variable &slot, const Vector &v, const In *x, VariableType type,
                 Run run)
{
    if (is_line(v)) {
        set_scalar(slot, Out(run(x, v.count())));
        return true;
    }
    const unsigned rows = v.rowCount();
    const unsigned columns = v.columnCount();
    Out *out = allocate_elements<Out>(rows, 1);
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    for (unsigned r = 0; r < rows; ++r)
        out[r] = Out(run(x + size_t(r) * columns, columns));
    Vector result(type, out, rows);
    result.setSize(rows, 1);
    slot.setVector(std::move(result));
    return true;
}

// ---- sum, sumsq, prod, mean ----

enum class Reduction { Sum, SumOfSquares, Product, Mean };

// One run of n >= 1 elements, strictly left to right: sum, sumsq and prod start from the first
// element (its square for sumsq), mean starts from 0 and divides the sum by n.
template <Reduction R>
double reduce_run(const double *x, unsigned n)
{
    if constexpr (R == Reduction::Mean) {
        double sum = 0.0;
        for (unsigned i = 0; i < n; ++i)
            sum += x[i];
        return sum / n;
    } else if constexpr (R == Reduction::SumOfSquares) {
        double sum = x[0] * x[0];
        for (unsigned i = 1; i < n; ++i)
            sum += x[i] * x[i];
        return sum;
    } else if constexpr (R == Reduction::Product) {
        double product = x[0];
        for (unsigned i = 1; i < n; ++i)
            product *= x[i];
        return product;
    } else {
        double sum = x[0];
        for (unsigned i = 1; i < n; ++i)
            sum += x[i];
        return sum;
    }
}

template <Reduction R>
bool numeric_reduction(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1))
        return false;
    Variable *slot = &arguments.resultSlot();
    if (slot->type() == DOUBLE_TYPE) {
        if constexpr (R == Reduction::SumOfSquares) {
            const double x = slot->getDouble();
            slot->setDouble(x * x);
        }
        return true;
    }
    if (slot->type() != VECTOR_TYPE)
        return arguments.fail(ERR_TYPE_MISMATCH);
    const Vector &v = slot->getVector();
    if (v.type() == UNDEFINED_TYPE || (v.type() == DOUBLE_TYPE && v.count() == 0)) {
        slot->setDouble(0.0);  // the empty matrix, for every member (prod too)
        return true;
    }
    if (v.type() != DOUBLE_TYPE)
        return arguments.fail(ERR_TYPE_MISMATCH);
    return reduce_rows<double>(arguments, *slot, v, v.doubleArray(), DOUBLE_TYPE,
                               [](const double *x, unsigned n) { return reduce_run<R>(x, n); });
}

bool sum_function(CallContext *context) { return numeric_reduction<Reduction::Sum>(context); }
bool sumsq_function(CallContext *context) { return numeric_reduction<Reduction::SumOfSquares>(context); }
bool prod_function(CallContext *context) { return numeric_reduction<Reduction::Product>(context); }
bool mean_function(CallContext *context) { return numeric_reduction<Reduction::Mean>(context); }

// ---- all, any ----

// all: every element of the run is true; any: some element is. Stops at the first element
// that decides.
template <bool All, typename T>
bool truth_run(const T *x, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        if (truth(x[i]) != All)
            return !All;
    }
    return All;
}

template <bool All, typename T>
bool truth_reduction_of(const CallArguments &arguments, Variable &slot, const Vector &v, const T *x)
{
    return reduce_rows<bool>(arguments, slot, v, x, BOOLEAN_TYPE,
                             [](const T *p, unsigned n) { return truth_run<All>(p, n); });
}

template <bool All>
bool truth_reduction(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1))
        return false;
    Variable *slot = &arguments.resultSlot();
    switch (slot->type()) {
    case BOOLEAN_TYPE:
        return true;  // stays as it is
    case DOUBLE_TYPE:
        slot->setBoolean(truth(slot->getDouble()));
        return true;
    case STRING_TYPE: {
        const bool value = truth(slot->getString());
        slot->setBoolean(value);
        return true;
    }
    case VECTOR_TYPE:
        break;
    default:
        return arguments.fail(ERR_TYPE_MISMATCH);
    }
    const Vector &v = slot->getVector();
    if (v.count() == 0) {
        slot->setBoolean(false);  // no elements, whatever the type: false for both
        return true;
    }
    switch (v.type()) {
    case DOUBLE_TYPE: return truth_reduction_of<All>(arguments, *slot, v, v.doubleArray());
    case BOOLEAN_TYPE: return truth_reduction_of<All>(arguments, *slot, v, v.booleanArray());
    case STRING_TYPE: return truth_reduction_of<All>(arguments, *slot, v, v.stringArray());
    default: return arguments.fail(ERR_TYPE_MISMATCH);
    }
}

bool all_function(CallContext *context) { return truth_reduction<true>(context); }
bool any_function(CallContext *context) { return truth_reduction<false>(context); }

// ---- min, max ----

// Max: x is kept over y when greater; min: when less. Comparisons with NaN are false, and the
// empty string is less than every other string.
template <bool Max, typename T>
inline bool before(const T &x, const T &y)
{
    if constexpr (Max)
        return x > y;
    else
        return x < y;
}

// The least (greatest) of a run of n >= 1 elements: ties keep the earlier one.
template <bool Max, typename T>
const T &extreme_of_run(const T *x, unsigned n)
{
    const T *best = x;
    for (unsigned i = 1; i < n; ++i) {
        if (before<Max>(x[i], *best))
            best = x + i;
    }
    return *best;
}

#if defined(__SSE2__)
// x kept over y when it comes before y, else y, in each lane: the rule of `before`, NaN in x
// never kept.
template <bool Max>
inline __m128d keep_before(__m128d x, __m128d y)
{
    if constexpr (Max)
        return _mm_max_pd(x, y);
    else
        return _mm_min_pd(x, y);
}
#endif

// The same for doubles, with the running values in vector registers. The result is the first
// element that holds the extreme value of the run's numbers: nothing replaces an earlier
// element of the same value, and a NaN is never taken, so a run that starts with a NaN gives
// it. Equal numbers are the same double except for the zeros, so a run whose extreme is zero
// gives its first zero, whatever its sign.
template <bool Max>
double extreme_of_run(const double *x, unsigned n)
{
    double best = x[0];
    if (best != best)
        return best;
    unsigned i = 1;
#if defined(__SSE2__)
    if (n >= 16) {
        // Four pairs of lanes, each the extreme of its own elements, all starting at x[0].
        __m128d r0 = _mm_set1_pd(best), r1 = r0, r2 = r0, r3 = r0;
        for (i = 0; i + 8 <= n; i += 8) {
            r0 = keep_before<Max>(_mm_loadu_pd(x + i), r0);
            r1 = keep_before<Max>(_mm_loadu_pd(x + i + 2), r1);
            r2 = keep_before<Max>(_mm_loadu_pd(x + i + 4), r2);
            r3 = keep_before<Max>(_mm_loadu_pd(x + i + 6), r3);
        }
        r0 = keep_before<Max>(r1, r0);
        r2 = keep_before<Max>(r3, r2);
        r0 = keep_before<Max>(r2, r0);
        best = _mm_cvtsd_f64(keep_before<Max>(_mm_unpackhi_pd(r0, r0), r0));
    }
#endif
    for (; i < n; ++i) {
        const double e = x[i];
        best = before<Max>(e, best) ? e : best;
    }
    if (best == 0.0) {
        for (i = 0; x[i] != 0.0; ++i) {
        }
        return x[i];
    }
    return best;
}


template <bool Max, typename T>
bool extreme_of_matrix(const CallArguments &arguments, Variable &slot, const Vector &v, const T *x,
                       VariableType type)
{
    return reduce_rows<T>(arguments, slot, v, x, type,
                          [](const T *p, unsigned n) { return extreme_of_run<Max>(p, n); });
}

// Element by element: a and b are arrays of n elements, or one of them is null and its scalar
// stands for every element. A scalar is kept over the element when it comes before it; of two
// arrays, a's element when it comes before b's.
template <bool Max, typename T>
bool choose_elements(const CallArguments &arguments, Variable &slot, const T *a, const T *aScalar, const T *b,
                     const T *bScalar, const Vector &shape, VariableType type)
{
    const unsigned rows = shape.rowCount();
    const unsigned columns = shape.columnCount();
    const unsigned n = shape.count();
    T *out = allocate_elements<T>(rows, columns);
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    if (a && b) {
        for (unsigned i = 0; i < n; ++i)
            out[i] = before<Max>(a[i], b[i]) ? a[i] : b[i];
    } else {
        const T &s = a ? *bScalar : *aScalar;
        const T *e = a ? a : b;
        for (unsigned i = 0; i < n; ++i)
            out[i] = before<Max>(s, e[i]) ? s : e[i];
    }
    Vector result(type, out, n);
    result.setSize(rows, columns);
    slot.setVector(std::move(result));
    return true;
}

template <bool Max>
bool extreme_of_one(const CallArguments &arguments, Variable &slot, int ownCode)
{
    if (slot.type() != VECTOR_TYPE)
        return arguments.fail(ownCode);
    const Vector &v = slot.getVector();
    if (v.type() == UNDEFINED_TYPE || ((v.type() == DOUBLE_TYPE || v.type() == STRING_TYPE) && v.count() == 0)) {
        slot = empty_matrix();
        return true;
    }
    if (v.type() == DOUBLE_TYPE)
        return extreme_of_matrix<Max>(arguments, slot, v, v.doubleArray(), DOUBLE_TYPE);
    if (v.type() == STRING_TYPE)
        return extreme_of_matrix<Max>(arguments, slot, v, v.stringArray(), STRING_TYPE);
    return arguments.fail(ownCode);
}

template <bool Max>
bool extreme_of_two(const CallArguments &arguments, Variable &a, const Variable &b, int ownCode)
{
    const bool aEmpty = a.type() == VECTOR_TYPE && a.getVector().count() == 0;
    const bool bEmpty = b.type() == VECTOR_TYPE && b.getVector().count() == 0;
    if (aEmpty || bEmpty) {
        if (!(aEmpty && bEmpty))
            return arguments.fail(ERR_DIFFERENT_MATRIX_SIZE);
        a = empty_matrix();
        return true;
    }
    const VariableType bElements = b.type() == VECTOR_TYPE ? b.getVector().type() : UNDEFINED_TYPE;
    switch (a.type()) {
    case DOUBLE_TYPE: {
        if (b.type() == DOUBLE_TYPE) {
            const double x = a.getDouble(), y = b.getDouble();
            a.setDouble(before<Max>(x, y) ? x : y);
            return true;
        }
        if (bElements != DOUBLE_TYPE)
            return arguments.fail(ERR_TYPE_MISMATCH);
        const double s = a.getDouble();
        const Vector &vb = b.getVector();
        return choose_elements<Max, double>(arguments, a, nullptr, &s, vb.doubleArray(), nullptr, vb, DOUBLE_TYPE);
    }
    case STRING_TYPE: {
        if (b.type() == STRING_TYPE) {
            const String &x = a.getString(), &y = b.getString();
            if (!before<Max>(x, y))
                a.setString(y);
            return true;
        }
        if (bElements != STRING_TYPE)
            return arguments.fail(ERR_TYPE_MISMATCH);
        const String s = a.getString();
        const Vector &vb = b.getVector();
        return choose_elements<Max, String>(arguments, a, nullptr, &s, vb.stringArray(), nullptr, vb, STRING_TYPE);
    }
    case VECTOR_TYPE:
        break;
    default:
        return arguments.fail(ownCode);
    }
    const Vector &va = a.getVector();
    switch (b.type()) {
    case DOUBLE_TYPE: {
        if (va.type() != DOUBLE_TYPE)
            return arguments.fail(ERR_TYPE_MISMATCH);
        const double s = b.getDouble();
        return choose_elements<Max, double>(arguments, a, va.doubleArray(), nullptr, nullptr, &s, va, DOUBLE_TYPE);
    }
    case STRING_TYPE: {
        if (va.type() != STRING_TYPE)
            return arguments.fail(ERR_TYPE_MISMATCH);
        const String &s = b.getString();
        return choose_elements<Max, String>(arguments, a, va.stringArray(), nullptr, nullptr, &s, va, STRING_TYPE);
    }
    case VECTOR_TYPE:
        break;
    default:
        return arguments.fail(ownCode);
    }
    const Vector &vb = b.getVector();
    if (va.type() != vb.type())
        return arguments.fail(ERR_TYPE_MISMATCH);
    if (va.columnCount() != vb.columnCount())
        return arguments.fail(ERR_COLUMN_COUNT_MISMATCH);
    if (va.rowCount() != vb.rowCount())
        return arguments.fail(ERR_ROW_COUNT_MISMATCH);
    if (va.type() == DOUBLE_TYPE)
        return choose_elements<Max, double>(arguments, a, va.doubleArray(), nullptr, vb.doubleArray(), nullptr, va, DOUBLE_TYPE);
    if (va.type() == STRING_TYPE)
        return choose_elements<Max, String>(arguments, a, va.stringArray(), nullptr, vb.stringArray(), nullptr, va, STRING_TYPE);
    return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);
}

template <bool Max>
bool min_max(CallContext *context)
{
    const int ownCode = Max ? ERR_BAD_MAX_ARG : ERR_BAD_MIN_ARG;
    StackArguments arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    if (arguments.count == 1)
        return extreme_of_one<Max>(arguments, arguments[0], ownCode);
    return extreme_of_two<Max>(arguments, arguments[0], arguments[1], ownCode);
}

bool min_function(CallContext *context) { return min_max<false>(context); }
bool max_function(CallContext *context) { return min_max<true>(context); }

// ---- length, size ----

bool length_function(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1))
        return false;
    Variable *slot = &arguments.resultSlot();
    switch (slot->type()) {
    case DOUBLE_TYPE:
    case BOOLEAN_TYPE:
        slot->setDouble(1.0);
        return true;
    case STRING_TYPE:
        slot->setDouble(slot->getString().length());
        return true;
    case VECTOR_TYPE:
        slot->setDouble(slot->getVector().count());
        return true;
    default:
        return arguments.fail(ERR_TYPE_MISMATCH);
    }
}

// The counts of a matrix; the empty matrix has none.
unsigned row_count(const Vector &v) { return v.count() ? v.rowCount() : 0; }
unsigned column_count(const Vector &v) { return v.count() ? v.columnCount() : 0; }

// size(m): the row [rows, columns]; size(m, 0) the rows, size(m, 1) the columns.
bool size_function(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    Variable &m = arguments[0];
    if (arguments.count == 2) {
        const Variable &dimension = arguments[1];
        if (dimension.type() != DOUBLE_TYPE || (dimension.getDouble() != 0 && dimension.getDouble() != 1))
            return arguments.fail(ERR_BAD_SIZE_ARG);
        if (m.type() != VECTOR_TYPE)
            return arguments.fail(ERR_BAD_SIZE_ARG);
        const Vector &v = m.getVector();
        m.setDouble(dimension.getDouble() == 0 ? row_count(v) : column_count(v));
        return true;
    }
    if (m.type() != VECTOR_TYPE)
        return arguments.fail(ERR_BAD_SIZE_ARG);
    double *out = allocate_elements<double>(1, 2);
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    out[0] = row_count(m.getVector());
    out[1] = column_count(m.getVector());
    Vector result(DOUBLE_TYPE, out, 2);
    result.setSize(1, 2);
    m.setVector(std::move(result));
    return true;
}

// ---- find ----

// The true elements: counted, then their positions written in ascending order. Doubles and
// booleans go through the vector kernels, strings one by one.
unsigned count_true(const double *x, unsigned n) { return unsigned(count_true_doubles(x, n)); }
unsigned count_true(const bool *x, unsigned n) { return unsigned(count_true_flags(x, n)); }
unsigned count_true(const String *x, unsigned n)
{
    unsigned count = 0;
    for (unsigned i = 0; i < n; ++i)
        count += truth(x[i]) ? 1 : 0;
    return count;
}

void write_true_positions(const double *x, unsigned n, double *out, unsigned found)
{
    true_double_positions(x, n, out, found);
}
void write_true_positions(const bool *x, unsigned n, double *out, unsigned found)
{
    true_flag_positions(x, n, out, found);
}
void write_true_positions(const String *x, unsigned n, double *out, unsigned)
{
    for (unsigned i = 0; i < n; ++i) {
        if (truth(x[i]))
            *out++ = i;
    }
}

// The ascending linear indices of the true elements: a column for a one-column argument,
// otherwise a row; the empty matrix when there are none.
template <typename T>
bool true_positions(const CallArguments &arguments, const Vector &v, const T *x, Variable &result)
{
    const unsigned n = v.count();
    const unsigned found = count_true(x, n);
    if (found == 0) {
        result = empty_matrix();
        return true;
    }
    double *out = allocate_elements<double>(1, found);
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    write_true_positions(x, n, out, found);
    Vector positions(DOUBLE_TYPE, out, found);
    if (v.columnCount() == 1)
        positions.setSize(found, 1);
    else
        positions.setSize(1, found);
    result.setVector(std::move(positions));
    return true;
}

bool find_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    const Variable &argument = *arguments.args[0];
    bool scalarTruth;
    switch (argument.type()) {
    case DOUBLE_TYPE: scalarTruth = truth(argument.getDouble()); break;
    case BOOLEAN_TYPE: scalarTruth = argument.getBoolean(); break;
    case STRING_TYPE: scalarTruth = truth(argument.getString()); break;
    case VECTOR_TYPE: {
        const Vector &v = argument.getVector();
        if (v.count() == 0 && v.type() != UNDEFINED_TYPE && v.type() != INTEGER_TYPE) {
            arguments.result = empty_matrix();  // no element is true
            return true;
        }
        switch (v.type()) {
        case DOUBLE_TYPE: return true_positions(arguments, v, v.doubleArray(), arguments.result);
        case BOOLEAN_TYPE: return true_positions(arguments, v, v.booleanArray(), arguments.result);
        case STRING_TYPE: return true_positions(arguments, v, v.stringArray(), arguments.result);
        default: return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);
        }
    }
    default:
        return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);
    }
    if (!scalarTruth) {
        arguments.result = empty_matrix();
        return true;
    }
    double *out = allocate_elements<double>(1, 1);
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    out[0] = 0.0;
    Vector position(DOUBLE_TYPE, out, 1);
    position.setSize(1, 1);
    arguments.result.setVector(std::move(position));
    return true;
}

// ---- count ----

// The values of the second argument of count(a, b), asked whether a value equals one of them.
// A few values are searched in turn; more are sorted once (NaN, which equals nothing, left out).
constexpr unsigned linearSearchLimit = 16;

class DoubleSet
{
public:
    bool build(const double *values, unsigned n)
    {
        _values = values;
        _count = n;
        if (n <= linearSearchLimit)
            return true;
        _sorted.reset(allocate_elements<double>(n));
        if (!_sorted)
            return false;
        _count = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (values[i] == values[i])
                _sorted[_count++] = values[i];
        }
        std::sort(_sorted.get(), _sorted.get() + _count);
        _values = nullptr;
        return true;
    }
    bool contains(double x) const
    {
        if (_values) {
            for (unsigned i = 0; i < _count; ++i) {
                if (_values[i] == x)
                    return true;
            }
            return false;
        }
        if (x != x)
            return false;
        return std::binary_search(_sorted.get(), _sorted.get() + _count, x);  // -0 finds 0
    }

private:
    const double *_values = nullptr;
    unsigned _count = 0;
    std::unique_ptr<double[]> _sorted;
};

class StringSet
{
public:
    bool build(const String *values, unsigned n)
    {
        _values = values;
        _count = n;
        if (n <= linearSearchLimit)
            return true;
        _sorted.reset(allocate_elements<const String *>(n));
        if (!_sorted)
            return false;
        for (unsigned i = 0; i < n; ++i)
            _sorted[i] = values + i;
        std::sort(_sorted.get(), _sorted.get() + n, [](const String *x, const String *y) { return *x < *y; });
        _values = nullptr;
        return true;
    }
    bool contains(const String &x) const
    {
        if (_values) {
            for (unsigned i = 0; i < _count; ++i) {
                if (_values[i] == x)
                    return true;
            }
            return false;
        }
        return std::binary_search(_sorted.get(), _sorted.get() + _count, &x,
                                  [](const String *p, const String *q) { return *p < *q; });
    }

private:
    const String *_values = nullptr;
    unsigned _count = 0;
    std::unique_ptr<const String *[]> _sorted;
};

class BooleanSet
{
public:
    bool build(const bool *values, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            (values[i] ? _true : _false) = true;
        return true;
    }
    bool contains(bool x) const { return x ? _true : _false; }

private:
    bool _true = false;
    bool _false = false;
};

template <typename T> struct SetOf;
template <> struct SetOf<double> { using type = DoubleSet; };
template <> struct SetOf<String> { using type = StringSet; };
template <> struct SetOf<bool> { using type = BooleanSet; };

// Per run of a: the number of elements that pass `test`; a scalar result for a scalar or a
// line, an r x 1 column of the row counts for a matrix.
template <typename T, typename Test>
bool count_elements(const CallArguments &arguments, const Variable &a, const T *scalar, Test test,
                    Variable &result)
{
    if (a.type() != VECTOR_TYPE) {
        result = Variable(test(*scalar) ? 1.0 : 0.0);
        return true;
    }
    const Vector &v = a.getVector();
    if (v.count() == 0) {
        result = Variable(0.0);
        return true;
    }
    const T *x = nullptr;
    if constexpr (std::is_same<T, double>::value)
        x = v.doubleArray();
    else if constexpr (std::is_same<T, bool>::value)
        x = v.booleanArray();
    else
        x = v.stringArray();
    auto run = [&test](const T *p, unsigned n) {
        unsigned count = 0;
        for (unsigned i = 0; i < n; ++i)
            count += test(p[i]) ? 1 : 0;
        return count;
    };
    return reduce_rows<double>(arguments, result, v, x, DOUBLE_TYPE, run);
}

template <typename T>
bool count_members(const CallArguments &arguments, const Variable &a, const Variable &b, Variable &result)
{
    T aScalar{}, bScalar{};
    const bool aMatrix = a.type() == VECTOR_TYPE;
    const bool bMatrix = b.type() == VECTOR_TYPE;
    if constexpr (std::is_same<T, double>::value) {
        if (!aMatrix) aScalar = a.getDouble();
        if (!bMatrix) bScalar = b.getDouble();
    } else if constexpr (std::is_same<T, bool>::value) {
        if (!aMatrix) aScalar = a.getBoolean();
        if (!bMatrix) bScalar = b.getBoolean();
    } else {
        if (!aMatrix) aScalar = a.getString();
        if (!bMatrix) bScalar = b.getString();
    }
    if (!bMatrix)
        return count_elements<T>(arguments, a, &aScalar, [&bScalar](const T &x) { return x == bScalar; }, result);
    const Vector &vb = b.getVector();
    typename SetOf<T>::type values;
    if (vb.count() > 0) {  // without values nothing is a member
        bool built;
        if constexpr (std::is_same<T, double>::value)
            built = values.build(vb.doubleArray(), vb.count());
        else if constexpr (std::is_same<T, bool>::value)
            built = values.build(vb.booleanArray(), vb.count());
        else
            built = values.build(vb.stringArray(), vb.count());
        if (!built)
            return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    }
    return count_elements<T>(arguments, a, &aScalar, [&values](const T &x) { return values.contains(x); }, result);
}

// count(a): the true elements; count(a, b): the elements of a that equal b or an element of b.
bool count_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    const Variable &a = *arguments.args[0];
    if (a.type() == UNDEFINED_TYPE)
        return arguments.fail(ERR_UNDEFINED_VARIABLE);
    const VariableType type = element_type_of(a);
    if (arguments.count == 1) {
        switch (type) {
        case UNDEFINED_TYPE:
            arguments.result = Variable(0.0);  // the empty matrix
            return true;
        case DOUBLE_TYPE: {
            const double s = a.type() == DOUBLE_TYPE ? a.getDouble() : 0.0;
            return count_elements<double>(arguments, a, &s, [](double x) { return truth(x); }, arguments.result);
        }
        case BOOLEAN_TYPE: {
            const bool s = a.type() == BOOLEAN_TYPE && a.getBoolean();
            return count_elements<bool>(arguments, a, &s, [](bool x) { return x; }, arguments.result);
        }
        case STRING_TYPE: {
            const String s = a.type() == STRING_TYPE ? a.getString() : String();
            return count_elements<String>(arguments, a, &s, [](const String &x) { return truth(x); }, arguments.result);
        }
        default:
            return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);
        }
    }
    const Variable &b = *arguments.args[1];
    if (element_type_of(b) != type)
        return arguments.fail(ERR_TYPE_MISMATCH);
    switch (type) {
    case DOUBLE_TYPE: return count_members<double>(arguments, a, b, arguments.result);
    case BOOLEAN_TYPE: return count_members<bool>(arguments, a, b, arguments.result);
    case STRING_TYPE: return count_members<String>(arguments, a, b, arguments.result);
    default: return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);  // two empty matrices, integers
    }
}

const BuiltinRow reduction_rows[] = {
    { 38, "size", size_function, PLAIN_NAME},
    { 41, "length", length_function, PLAIN_NAME},
    { 42, "sum", sum_function, PLAIN_NAME},
    { 43, "sumsq", sumsq_function, PLAIN_NAME},
    { 44, "prod", prod_function, PLAIN_NAME},
    { 45, "mean", mean_function, PLAIN_NAME},
    { 50, "any", any_function, PLAIN_NAME},
    { 51, "all", all_function, PLAIN_NAME},
    { 54, "min", min_function, PLAIN_NAME},
    { 55, "max", max_function, PLAIN_NAME},
    { 70, "count", count_function, PLAIN_NAME},
    { 73, "find", find_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(reduction_builtins, reduction_rows);
