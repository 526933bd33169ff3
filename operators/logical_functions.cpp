/*
 * Computes comparisons, and, or, not and the truth of a condition from operands in the call
 * context, giving a boolean or a boolean matrix. A comparison goes through ordering or equality,
 * which accept the left kind, then compare_same_type, which matches the right side to it, and
 * compare_values, which applies the relation. The and/or path does its own checks in logical,
 * while op_not and condition_value read the left operand alone. Matrix flags are completed in a
 * separate block before they are stored, and errors leave through fail.
 */
#include "logical_functions.h"

#include "element_kernels.h"
#include "operand.h"

#include <memory>

namespace {

// Builds a boolean matrix of the shape of `shape` from flag(i), i = 0 .. count - 1.
template <class Flag>
bool store_flags(CallContext *context, const Vector &shape, Flag flag)
{
    const size_t n = shape.count();
    // The pointer owns the block until release() hands it to store_block, so an early return frees
    // it.
    std::unique_ptr<bool[]> flags(allocate_elements<bool>(n));
    if (!flags)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    // The flag functions read the operands, so every flag is computed before store_block puts the
    // result in place.
    for (size_t i = 0; i < n; ++i)
        flags[i] = flag(i);
    store_block(context, BOOLEAN_TYPE, flags.release(), n, shape.rowCount(), shape.columnCount());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Ordering comparisons and equality: doubles with doubles, strings with strings (and, for
// equality, booleans with booleans), scalar against every element or element by element.

// The element type a scalar kind pairs with, and back.
Kind matrix_kind_of(Kind scalar)
{
    switch (scalar) {
    case Kind::Boolean:
        return Kind::BooleanMatrix;
    case Kind::Double:
        return Kind::DoubleMatrix;
    case Kind::String:
        return Kind::StringMatrix;
    default:
        return Kind::Unknown;
    }
}

Kind scalar_kind_of(Kind matrix)
{
    switch (matrix) {
    case Kind::BooleanMatrix:
        return Kind::Boolean;
    case Kind::DoubleMatrix:
        return Kind::Double;
    case Kind::StringMatrix:
        return Kind::String;
    default:
        return Kind::Unknown;
    }
}

// Applies rel(x, y) to two comparable operands of the given kinds; both are of one element
// type by now (Boolean, Double or String family). `invert` flips every flag (!=).
template <class Rel>
bool compare_values(CallContext *context, Kind l, Kind r, Rel rel)
{
    const Variable &left = *context->left;
    const Variable &right = *context->right;
    // The left kind alone gives the element type, because callers have already matched the right
    // side to it. A double matrix against a double scalar gives Kind::Double here.
    const Kind element = is_scalar(l) ? l : scalar_kind_of(l);
    if (is_scalar(l) && is_scalar(r)) {
        bool value;
        if (element == Kind::Double)
            value = rel(left.getDouble(), right.getDouble());
        else if (element == Kind::String)
            value = rel(left.getString(), right.getString());
        else
            value = rel(left.getBoolean(), right.getBoolean());
        result_cell(context).setBoolean(value);
        return true;
    }
    // At least one side is a matrix from here on. For two matrices the left one serves, since
    // their shapes were found to agree before the call.
    const Vector &shape = is_scalar(l) ? right.getVector() : left.getVector();
    if (element == Kind::Double) {
        // On the vector units: a null array stands for its scalar.
        const double *a = is_scalar(l) ? nullptr : shape.doubleArray();
        const double *b = is_scalar(r) ? nullptr : right.getVector().doubleArray();
        const size_t n = shape.count();
        std::unique_ptr<bool[]> flags(allocate_elements<bool>(n));
        if (!flags)
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        // Each conditional reads a scalar only when its array is null, so a matrix operand is not
        // asked for a scalar value. For 2 < [1 3], a is null with scalar 2.0 and b points to 1 and
        // 3, which gives false, true.
        compare_vector(Rel::relation, a, a ? 0.0 : left.getDouble(), b,
                       b ? 0.0 : right.getDouble(), flags.get(), n);
        store_block(context, BOOLEAN_TYPE, flags.release(), n, shape.rowCount(),
                    shape.columnCount());
        return true;
    }
    if (element == Kind::String) {
        // The scalar keeps its own side of the relation, which matters for the asymmetric ones:
        // "a" < ["a" "b"] gives false, true, while swapped arguments would give false, false.
        // Capturing by reference works because store_flags calls the function only before it
        // returns.
        if (is_scalar(l)) {
            const String &x = left.getString();
            return store_flags(context, shape,
                               [&](size_t i) { return rel(x, shape.getString(i)); });
        }
        if (is_scalar(r)) {
            const String &y = right.getString();
            return store_flags(context, shape,
                               [&](size_t i) { return rel(shape.getString(i), y); });
        }
        const Vector &b = right.getVector();
        // One index serves both matrices because matrix_pair_error has compared their shapes.
        return store_flags(context, shape,
                           [&](size_t i) { return rel(shape.getString(i), b.getString(i)); });
    }
    // Only booleans are left, and they come from equality alone, as ordering refuses a boolean on
    // the left.
    if (is_scalar(l)) {
        const bool x = left.getBoolean();
        return store_flags(context, shape, [&](size_t i) { return rel(x, shape.getBoolean(i)); });
    }
    if (is_scalar(r)) {
        const bool y = right.getBoolean();
        return store_flags(context, shape, [&](size_t i) { return rel(shape.getBoolean(i), y); });
    }
    const Vector &b = right.getVector();
    return store_flags(context, shape,
                       [&](size_t i) { return rel(shape.getBoolean(i), b.getBoolean(i)); });
}

// Two typed matrices: shapes first, then equal element types (ERR_TYPE_MISMATCH).
int matrix_pair_error(CallContext *context, Kind l, Kind r)
{
    // When both shape and element type differ, the shape code is the one reported.
    if (int code = elementwise_shape_error(context->left->getVector(), context->right->getVector()))
        return code;
    return l == r ? 0 : ERR_TYPE_MISMATCH;
}

// A boolean, double or string scalar or matrix on the left: the right side must hold the same
// element type (ERR_TYPE_MISMATCH); two matrices must also agree in shape.
template <class Rel>
bool compare_same_type(CallContext *context, Kind l, Kind r, Rel rel)
{
    // Callers pass only boolean, double or string kinds as l, so a left side that is no matrix is
    // a scalar. A double then accepts a double or a double matrix and nothing else.
    if (!is_typed_matrix(l)) {
        if (r != l && r != matrix_kind_of(l))
            return fail(context, ERR_TYPE_MISMATCH);
        return compare_values(context, l, r, rel);
    }
    // A matching scalar pairs with every element, so no shape test is needed.
    if (r == scalar_kind_of(l))
        return compare_values(context, l, r, rel);
    // Must precede matrix_pair_error, which calls getVector on the right operand.
    if (!is_typed_matrix(r))
        return fail(context, ERR_TYPE_MISMATCH);
    if (int code = matrix_pair_error(context, l, r))
        return fail(context, code);
    return compare_values(context, l, r, rel);
}

// Handles <, <=, > and >=. The kinds are usable only after binary_frame gives Proceed; with any
// other frame the call is over, returning true if a result is already stored. The switch tests the
// left side only, so the error depends on the order: a boolean against a double is an unsupported
// operation, but a double against a boolean is a type mismatch.
template <class Rel>
bool ordering(CallContext *context, Rel rel)
{
    Kind l, r;
    const Frame frame = binary_frame(context, UndefinedStyle::Together, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    switch (l) {
    case Kind::Double:
    case Kind::String:
    case Kind::DoubleMatrix:
    case Kind::StringMatrix:
        return compare_same_type(context, l, r, rel);
    case Kind::Unknown:
        return fail(context, ERR_UNKNOWN_TYPE);
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
}

// Works as ordering does but also accepts booleans on the left. An integer on the left is an
// unsupported operation, while one on the right of a double is a type mismatch from
// compare_same_type.
template <class Rel>
bool equality(CallContext *context, Rel rel)
{
    Kind l, r;
    const Frame frame = binary_frame(context, UndefinedStyle::Together, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    switch (l) {
    case Kind::Boolean:
    case Kind::Double:
    case Kind::String:
    case Kind::BooleanMatrix:
    case Kind::DoubleMatrix:
    case Kind::StringMatrix:
        return compare_same_type(context, l, r, rel);
    case Kind::Integer:
    case Kind::IntegerMatrix:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    default:
        return fail(context, ERR_UNKNOWN_TYPE);
    }
}

// Each relation exists twice: the constant drives compare_vector for double matrices, the call
// operator handles scalars, strings and booleans. The two must name the same relation, or 1 < 2
// and [1] < 2 could disagree.
struct Less {
    static constexpr Relation relation = Relation::Less;
    template <class T> bool operator()(const T &x, const T &y) const { return x < y; }
};
struct LessEqual {
    static constexpr Relation relation = Relation::LessEqual;
    template <class T> bool operator()(const T &x, const T &y) const { return x <= y; }
};
struct Greater {
    static constexpr Relation relation = Relation::Greater;
    template <class T> bool operator()(const T &x, const T &y) const { return x > y; }
};
struct GreaterEqual {
    static constexpr Relation relation = Relation::GreaterEqual;
    template <class T> bool operator()(const T &x, const T &y) const { return x >= y; }
};
struct Equal {
    static constexpr Relation relation = Relation::Equal;
    template <class T> bool operator()(const T &x, const T &y) const { return x == y; }
};
struct NotEqual {
    static constexpr Relation relation = Relation::NotEqual;
    template <class T> bool operator()(const T &x, const T &y) const { return x != y; }
};

// ---------------------------------------------------------------------------------------------
// And and or over the truth of booleans and doubles.

bool is_truth_scalar(Kind k)
{
    return k == Kind::Boolean || k == Kind::Double;
}

bool is_truth_matrix(Kind k)
{
    return k == Kind::BooleanMatrix || k == Kind::DoubleMatrix;
}

// Call only for kinds that pass is_truth_scalar, as anything but Boolean is read as a double. NaN
// differs from 0.0 and so counts as true, while -0.0 is false.
bool scalar_truth(const Variable &v, Kind k)
{
    return k == Kind::Boolean ? v.getBoolean() : v.getDouble() != 0.0;
}

// Truth of element i of a boolean or double matrix.
struct ElementTruth {
    // Borrowed, like the array below: the matrix must outlive this object.
    const Vector *m;
    // Null for a boolean matrix, which sends the call operator to getBoolean instead.
    const double *doubles;

    ElementTruth(const Vector &v, Kind k)
        : m(&v), doubles(k == Kind::DoubleMatrix ? v.doubleArray() : nullptr)
    {
    }
    bool operator()(size_t i) const { return doubles ? doubles[i] != 0.0 : m->getBoolean(i); }
};

// isAnd: & (both true); otherwise | (at least one true).
bool logical(CallContext *context, bool isAnd)
{
    Kind l, r;
    const Frame frame = binary_frame(context, UndefinedStyle::Together, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    const Variable &left = *context->left;
    const Variable &right = *context->right;
    if (is_truth_scalar(l)) {
        const bool x = scalar_truth(left, l);
        if (is_truth_scalar(r)) {
            const bool y = scalar_truth(right, r);
            result_cell(context).setBoolean(isAnd ? (x && y) : (x || y));
            return true;
        }
        // Tested before the shortcut below, so a deciding scalar does not hide a wrong right side:
        // false & "a" is still a type mismatch.
        if (!is_truth_matrix(r))
            return fail(context, ERR_TYPE_MISMATCH);
        // The scalar decides when isAnd != x: false with & makes every flag false, true with |
        // makes every flag true.
        const Vector &m = right.getVector();
        // A deciding scalar settles every flag without reading the elements.
        if (isAnd != x)
            return store_flags(context, m, [=](size_t) { return x; });
        // Here the scalar is neutral, true for & or false for |, so each flag is the element's own
        // truth: 1 & [0 5] gives false, true.
        const ElementTruth truth(m, r);
        return store_flags(context, m, truth);
    }
    if (l == Kind::String || l == Kind::Integer || l == Kind::StringMatrix ||
        l == Kind::IntegerMatrix)
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    if (!is_truth_matrix(l))
        return fail(context, ERR_UNKNOWN_TYPE);

    const Vector &m = left.getVector();
    const ElementTruth leftTruth(m, l);
    if (is_truth_scalar(r)) {
        const bool y = scalar_truth(right, r);
        if (isAnd != y)
            return store_flags(context, m, [=](size_t) { return y; });
        return store_flags(context, m, leftTruth);
    }
    // Lets typed matrices of every element type through, strings and integers included, so their
    // shape is tested before their type.
    if (is_scalar(r) || !is_typed_matrix(r))
        return fail(context, ERR_TYPE_MISMATCH);
    if (int code = elementwise_shape_error(m, right.getVector()))
        return fail(context, code);
    // The flag buffer is allocated before the right element type is tested.
    const size_t n = m.count();
    std::unique_ptr<bool[]> flags(allocate_elements<bool>(n));
    if (!flags)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    // Failures are thus ranked shape, memory, type. This return frees the buffer through its
    // unique_ptr. The loop is written out here because store_flags would allocate only after this
    // test.
    if (!is_truth_matrix(r))
        return fail(context, ERR_TYPE_MISMATCH);
    const ElementTruth rightTruth(right.getVector(), r);
    for (size_t i = 0; i < n; ++i)
        flags[i] = isAnd ? (leftTruth(i) && rightTruth(i)) : (leftTruth(i) || rightTruth(i));
    store_block(context, BOOLEAN_TYPE, flags.release(), n, m.rowCount(), m.columnCount());
    return true;
}

} // namespace

bool op_less(CallContext *context)
{
    return ordering(context, Less());
}

bool op_less_equal(CallContext *context)
{
    return ordering(context, LessEqual());
}

bool op_greater(CallContext *context)
{
    return ordering(context, Greater());
}

bool op_greater_equal(CallContext *context)
{
    return ordering(context, GreaterEqual());
}

bool op_equal(CallContext *context)
{
    return equality(context, Equal());
}

bool op_not_equal(CallContext *context)
{
    return equality(context, NotEqual());
}

bool op_and(CallContext *context)
{
    return logical(context, true);
}

bool op_or(CallContext *context)
{
    return logical(context, false);
}

// Negates the left operand, element by element for matrices. Integers are accepted here, although
// & and | refuse them. NaN is not equal to 0.0, so its negation is false, in line with
// scalar_truth.
bool op_not(CallContext *context)
{
    const Variable &operand = *context->left;
    switch (kind_of(operand)) {
    case Kind::Undefined:
        return fail(context, ERR_UNDEFINED_VARIABLE);
    case Kind::Boolean:
        result_cell(context).setBoolean(!operand.getBoolean());
        return true;
    case Kind::Integer:
        result_cell(context).setBoolean(operand.getInteger() == 0);
        return true;
    case Kind::Double:
        result_cell(context).setBoolean(operand.getDouble() == 0.0);
        return true;
    // The empty matrix stays empty here, whereas condition_value turns it into false.
    case Kind::Empty:
        store_empty(context);
        return true;
    case Kind::BooleanMatrix: {
        const Vector &m = operand.getVector();
        return store_flags(context, m, [&](size_t i) { return !m.getBoolean(i); });
    }
    case Kind::IntegerMatrix: {
        const Vector &m = operand.getVector();
        return store_flags(context, m, [&](size_t i) { return m.getInteger(i) == 0; });
    }
    case Kind::DoubleMatrix: {
        const Vector &m = operand.getVector();
        const double *elements = m.doubleArray();
        return store_flags(context, m, [=](size_t i) { return elements[i] == 0.0; });
    }
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
}

// Reduces an operand to one boolean: a matrix holds only if all its elements do.
bool condition_value(CallContext *context)
{
    const Variable &operand = *context->left;
    // Starts true so that the scans can only turn it false; a scan over zero elements leaves it
    // true.
    bool truth = true;
    switch (kind_of(operand)) {
    case Kind::Undefined:
        return fail(context, ERR_UNDEFINED_VARIABLE);
    case Kind::Boolean:
        truth = operand.getBoolean();
        break;
    case Kind::Double:
        truth = operand.getDouble() != 0.0;
        break;
    case Kind::String:
        // Only the length counts, so the string "0" is true.
        truth = !operand.getString().isEmpty();
        break;
    case Kind::Empty:
        truth = false;
        break;
    case Kind::BooleanMatrix: {
        // Scans stop at the first false element.
        const Vector &m = operand.getVector();
        for (size_t i = 0, n = m.count(); truth && i < n; ++i)
            truth = m.getBoolean(i);
        break;
    }
    case Kind::DoubleMatrix: {
        const Vector &m = operand.getVector();
        const double *elements = m.doubleArray();
        // For [3 0 5] the test at i = 1 gives false and the loop ends without reading 5.
        for (size_t i = 0, n = m.count(); truth && i < n; ++i)
            truth = elements[i] != 0.0;
        break;
    }
    case Kind::StringMatrix: {
        const Vector &m = operand.getVector();
        for (size_t i = 0, n = m.count(); truth && i < n; ++i)
            truth = !m.getString(i).isEmpty();
        break;
    }
    // Integers and integer matrices end here too, although op_not accepts them.
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
    result_cell(context).setBoolean(truth);
    return true;
}
