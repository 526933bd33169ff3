#pragma once

// Shared pieces of the indexing functions (index_read.cpp, index_assign.cpp, index_delete.cpp)
// and the increments (increment_functions): the indexing range of counts and its blocks, value
// and index classification, the index conversions, lists of positions and the element-type
// traits that let one template serve boolean, double and string matrices.

#include "call_context.h"
#include "checked_convert.h"
#include "error_codes.h"
#include "machine.h"
#include "mystring.h"
#include "operand.h"
#include "variable.h"
#include "vector.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace indexing {

// ---- Counts -------------------------------------------------------------------------------

// Indexing names elements by signed 32-bit positions and keeps its counts in the same range:
// a block that an indexing function builds (a result, a grown matrix, a list of positions or
// of flags) holds at most 2^31 - 1 elements. A larger count is "Not enough memory" before
// anything is allocated; row by column products are formed in 64 bits for the test.
constexpr uint64_t maxElementCount = 0x7fffffffu;

// 0 when an indexing function may build a block of `count` elements, else the code it reports.
// The block itself comes from the one allocator of element blocks, allocate_elements.
inline int index_range_error(uint64_t count)
{
    return count > maxElementCount ? ERR_NOT_ENOUGH_MEMORY : 0;
}

// ---- Indices ------------------------------------------------------------------------------

enum class IndexKind {
    Scalar,     // a double scalar: one position
    List,       // a matrix of doubles: positions in storage order
    Mask,       // a matrix of booleans: the positions of its true elements
    Empty,      // the literal []
    BadMatrix,  // a matrix of integers or strings
    BadScalar,  // undefined, a boolean or string scalar, or any other scalar
};

inline IndexKind classify_index(const Variable &index)
{
    switch (index.type()) {
    case DOUBLE_TYPE:
        return IndexKind::Scalar;
    case VECTOR_TYPE:
        switch (index.getVector().type()) {
        case DOUBLE_TYPE: return IndexKind::List;
        case BOOLEAN_TYPE: return IndexKind::Mask;
        case UNDEFINED_TYPE: return IndexKind::Empty;
        default: return IndexKind::BadMatrix;
        }
    default:
        return IndexKind::BadScalar;
    }
}

// Every conversion gives a signed 32-bit position; NaN, the infinities and values that do not
// fit give the most negative integer, which every caller refuses as a negative position.
constexpr int32_t invalidPosition = std::numeric_limits<int32_t>::min();

inline int32_t floor_position(double x)
{
    int32_t k;
    return checked_floor_int32(x, k) ? k : invalidPosition;
}

inline int32_t trunc_position(double x)
{
    int32_t k;
    return checked_trunc_int32(x, k) ? k : invalidPosition;
}

inline int32_t round_position(double x)
{
    int32_t k;
    return checked_round_even_int32(x, k) ? k : invalidPosition;
}

// 0 when 0 <= k < bound, else the code of the failing test.
inline int bounded_position_error(int32_t k, uint32_t bound)
{
    if (k < 0)
        return ERR_WRONG_INDEX;
    if (static_cast<uint32_t>(k) >= bound)
        return ERR_INDEX_OUT_OF_BOUNDS;
    return 0;
}

// Number of true elements of a boolean matrix.
inline uint32_t count_true(const Vector &mask)
{
    const uint32_t n = mask.count();
    uint32_t t = 0;
    for (uint32_t k = 0; k < n; ++k)
        t += mask.getBoolean(k) ? 1 : 0;
    return t;
}

// A list of positions: rows, columns, or storage indices of elements. Up to `inlineCount`
// positions live in the object itself, so a scalar index and short lists allocate nothing;
// `setIdentity` stands for 0 .. count - 1 without storing them. Every indexing and increment
// function holds its positions in one of these.
class Positions
{
public:
    static constexpr uint32_t inlineCount = 32;

    Positions() = default;
    Positions(const Positions &) = delete;
    Positions &operator=(const Positions &) = delete;

    uint32_t count() const { return n; }
    uint32_t operator[](uint32_t k) const { return identity ? k : p[k]; }

    void setOne(uint32_t value)
    {
        buffer[0] = value;
        p = buffer;
        n = 1;
        identity = false;
    }
    void setIdentity(uint32_t count)
    {
        n = count;
        identity = true;
    }
    // Room for `count` positions, to be written through data(); false when they can't be
    // allocated (also beyond the indexing range).
    bool allocate(uint64_t count)
    {
        identity = false;
        n = 0;
        if (count <= inlineCount) {
            p = buffer;
        } else {
            if (index_range_error(count))
                return false;
            heap.reset(allocate_elements<uint32_t>(count));
            if (!heap)
                return false;
            p = heap.get();
        }
        n = uint32_t(count);
        return true;
    }
    uint32_t *data() { return const_cast<uint32_t *>(p); }

    // The positions of the true elements of a mask, ascending; false when out of memory.
    bool fromMask(const Vector &mask, uint32_t trueCount)
    {
        if (!allocate(trueCount))
            return false;
        uint32_t *out = data();
        const uint32_t total = mask.count();
        uint32_t k = 0;
        for (uint32_t i = 0; i < total; ++i)
            if (mask.getBoolean(i))
                out[k++] = i;
        return true;
    }

    // The storage positions rows[r] * stride + cols[c] of every pair, rows outer and columns
    // inner; false when they can't be allocated.
    bool fromPairs(const Positions &rows, const Positions &cols, uint32_t stride)
    {
        if (!allocate(uint64_t(rows.count()) * cols.count()))
            return false;
        uint32_t *out = data();
        uint32_t k = 0;
        for (uint32_t r = 0; r < rows.count(); ++r) {
            const uint32_t base = rows[r] * stride;
            for (uint32_t c = 0; c < cols.count(); ++c)
                out[k++] = base + cols[c];
        }
        return true;
    }

    uint32_t largest() const
    {
        if (identity)
            return n ? n - 1 : 0;
        uint32_t m = 0;
        for (uint32_t k = 0; k < n; ++k)
            m = p[k] > m ? p[k] : m;
        return m;
    }

private:
    std::unique_ptr<uint32_t[]> heap;
    const uint32_t *p = buffer;
    uint32_t n = 0;
    bool identity = false;
    uint32_t buffer[inlineCount];
};

// ---- Element types ------------------------------------------------------------------------
// set and append give false, with the matrix unchanged, when its element block can't be grown
// or unshared; the operator then fails with "Not enough memory".

template <typename T> struct Element;

template <> struct Element<double>
{
    static constexpr VariableType type = DOUBLE_TYPE;
    static double get(const Vector &v, uint32_t i) { return v.getDouble(i); }
    [[nodiscard]] static bool set(Vector &v, uint32_t i, double x) { return v.trySetDouble(i, x); }
    [[nodiscard]] static bool append(Vector &v, double x) { return v.tryAppendDouble(x); }
    static double fill() { return 0.0; }
    static double fromScalar(const Variable &s) { return s.getDouble(); }
    static void toScalar(Variable &s, double x) { s.setDouble(x); }
};

template <> struct Element<bool>
{
    static constexpr VariableType type = BOOLEAN_TYPE;
    static bool get(const Vector &v, uint32_t i) { return v.getBoolean(i); }
    [[nodiscard]] static bool set(Vector &v, uint32_t i, bool x) { return v.trySetBoolean(i, x); }
    [[nodiscard]] static bool append(Vector &v, bool x) { return v.tryAppendBoolean(x); }
    static bool fill() { return false; }
    static bool fromScalar(const Variable &s) { return s.getBoolean(); }
    static void toScalar(Variable &s, bool x) { s.setBoolean(x); }
};

template <> struct Element<String>
{
    static constexpr VariableType type = STRING_TYPE;
    static const String &get(const Vector &v, uint32_t i) { return v.getString(i); }
    [[nodiscard]] static bool set(Vector &v, uint32_t i, const String &x) { return v.trySetString(i, x); }
    [[nodiscard]] static bool append(Vector &v, const String &x) { return v.tryAppendString(x); }
    static String fill() { return String(); }
    static String fromScalar(const Variable &s) { return s.getString(); }
    static void toScalar(Variable &s, const String &x) { s.setString(x); }
};

template <typename T> struct TypeTag { using type = T; };

// Calls f(TypeTag<T>) for the C++ element type of a writable matrix type (boolean, double,
// string) and gives its result; `otherwise` for integers and types without elements.
template <typename Result, typename F>
Result with_element_type(VariableType type, Result otherwise, F &&f)
{
    switch (type) {
    case DOUBLE_TYPE: return f(TypeTag<double>());
    case BOOLEAN_TYPE: return f(TypeTag<bool>());
    case STRING_TYPE: return f(TypeTag<String>());
    default: return otherwise;
    }
}

inline bool is_writable_type(VariableType type)
{
    return type == DOUBLE_TYPE || type == BOOLEAN_TYPE || type == STRING_TYPE;
}

// Reads a block of selected elements: element (k, m) of the result is v's element at storage
// index rows[k] * stride + cols[m]. Elements are taken before the result replaces v, so a
// value that only the top cell held stays alive until the result is complete.
template <typename T>
Vector gather_elements(const Vector &v, const Positions &rows, const Positions &cols,
                       uint32_t stride, std::unique_ptr<T[]> block, uint32_t resultRows,
                       uint32_t resultCols)
{
    T *out = block.get();
    uint32_t k = 0;
    for (uint32_t r = 0; r < rows.count(); ++r) {
        const uint32_t base = rows[r] * stride;
        for (uint32_t c = 0; c < cols.count(); ++c)
            out[k++] = Element<T>::get(v, base + cols[c]);
    }
    return adopt_block(Element<T>::type, block.release(), resultRows, resultCols);
}

} // namespace indexing
