#pragma once

#include "assertion.h"
#include "element_blocks.h"
#include "mystring.h"
#include "variable_type.h"
#include "vector_impl.h"

#include <cstdint>

// The matrix value of the script language: a row-major block of elements of one type
// (boolean, integer, double or String) with a row and a column count. The elements live in a
// copy-on-write `VectorImpl`, so copies are cheap and the first write through one copy
// separates it from the others.
//
// A matrix is built by filling its elements (appends, setters, or an adopted array) and then
// giving the shape with setSize; before that both counts are 0. Integer elements exist only in
// adopted arrays and are read with getInteger.
class Vector
{
public:
    Vector() : _type(UNDEFINED_TYPE), _rowCount(0), _columnCount(0) {}
    // An empty vector of element type 1 to 4.
    explicit Vector(VariableType type);
    // Takes over `array` (allocated with new T[n] for the element type, e.g. by
    // allocate_elements) as the n elements of a vector of element type 1 to 4.
    Vector(VariableType type, void *array, unsigned n);
    Vector(const Vector &other);
    Vector(Vector &&other) noexcept;
    ~Vector() { clear(); }

    Vector &operator=(const Vector &other);
    Vector &operator=(Vector &&other) noexcept;

    // Releases the elements and makes the vector untyped; the counts keep their values.
    void clear();

    VariableType type() const { return _type; }
    unsigned rowCount() const { return _rowCount; }
    unsigned columnCount() const { return _columnCount; }
    // Number of elements: 0 when untyped or without element block.
    unsigned count() const
    {
        switch (_type) {
        case UNDEFINED_TYPE: return 0;
        case BOOLEAN_TYPE: return boolVector.size();
        case INTEGER_TYPE: return integerVector.size();
        case DOUBLE_TYPE: return doubleVector.size();
        case STRING_TYPE: return stringVector.size();
        default: QRL_ASSERT(!"Vector::count(): _type is not valid"); return 0;
        }
    }
    // Gives the shape; rows * columns must equal count() (both at least 1). Inline: a matrix
    // that grows by appends is given its new shape at every one.
    void setSize(unsigned rows, unsigned columns)
    {
        QRL_ASSERT(rows != 0 && columns != 0);
        QRL_ASSERT(uint64_t(rows) * columns == count());
        _rowCount = rows;
        _columnCount = columns;
    }

    bool getBoolean(unsigned i) const
    {
        QRL_ASSERT(_type == BOOLEAN_TYPE);
        return boolVector.at(i);
    }
    int getInteger(unsigned i) const
    {
        QRL_ASSERT(_type == INTEGER_TYPE);
        return integerVector.at(i);
    }
    double getDouble(unsigned i) const
    {
        QRL_ASSERT(_type == DOUBLE_TYPE);
        return doubleVector.at(i);
    }
    const String &getString(unsigned i) const
    {
        QRL_ASSERT(_type == STRING_TYPE);
        return stringVector.at(i);
    }

    // Append an element. False, with the vector unchanged, when the grown (or unshared)
    // element block can't be allocated: the caller reports "Not enough memory".
    [[nodiscard]] bool tryAppendBoolean(bool value)
    {
        QRL_ASSERT(_type == BOOLEAN_TYPE);
        return boolVector.tryAppend(value);
    }
    [[nodiscard]] bool tryAppendDouble(double value)
    {
        QRL_ASSERT(_type == DOUBLE_TYPE);
        return doubleVector.tryAppend(value);
    }
    [[nodiscard]] bool tryAppendString(const String &value)
    {
        QRL_ASSERT(_type == STRING_TYPE);
        return stringVector.tryAppend(value);
    }

    // Store element i, growing to i + 1 elements when needed. False, with the vector
    // unchanged, when the element block can't be allocated.
    [[nodiscard]] bool trySetBoolean(unsigned i, bool value)
    {
        QRL_ASSERT(_type == BOOLEAN_TYPE);
        return boolVector.trySet(i, value);
    }
    [[nodiscard]] bool trySetDouble(unsigned i, double value)
    {
        QRL_ASSERT(_type == DOUBLE_TYPE);
        return doubleVector.trySet(i, value);
    }
    [[nodiscard]] bool trySetString(unsigned i, const String &value)
    {
        QRL_ASSERT(_type == STRING_TYPE);
        return stringVector.trySet(i, value);
    }

    // Grows the element count of a boolean, double or string vector to `count` (never
    // shrinks); the new elements are false, 0 or empty. The capacity grows as by appends.
    // False, with the vector unchanged, when the element block can't be allocated.
    [[nodiscard]] bool tryResize(unsigned count)
    {
        switch (_type) {
        case BOOLEAN_TYPE: return boolVector.tryResize(count);
        case DOUBLE_TYPE: return doubleVector.tryResize(count);
        case STRING_TYPE: return stringVector.tryResize(count);
        default: QRL_ASSERT(!"Vector::tryResize(): not a writable type"); return false;
        }
    }

    // The same appends and stores for code outside a run that builds values of a fixed size
    // (tests, tables): an element block that can't be allocated ends in std::bad_alloc.
    void appendBoolean(bool value)
    {
        QRL_ASSERT(_type == BOOLEAN_TYPE);
        boolVector.append(value);
    }
    void appendDouble(double value)
    {
        QRL_ASSERT(_type == DOUBLE_TYPE);
        doubleVector.append(value);
    }
    void appendString(const String &value)
    {
        QRL_ASSERT(_type == STRING_TYPE);
        stringVector.append(value);
    }
    void setBoolean(unsigned i, bool value)
    {
        QRL_ASSERT(_type == BOOLEAN_TYPE);
        boolVector.set(i, value);
    }
    void setDouble(unsigned i, double value)
    {
        QRL_ASSERT(_type == DOUBLE_TYPE);
        doubleVector.set(i, value);
    }
    void setString(unsigned i, const String &value)
    {
        QRL_ASSERT(_type == STRING_TYPE);
        stringVector.set(i, value);
    }

    // Elements for reading in bulk, not copied first: never write through these pointers.
    const double *doubleArray() const
    {
        QRL_ASSERT(_type == DOUBLE_TYPE);
        QRL_ASSERT(doubleVector.hasBlock());
        return doubleVector.constData();
    }
    const bool *booleanArray() const
    {
        QRL_ASSERT(_type == BOOLEAN_TYPE);
        QRL_ASSERT(boolVector.hasBlock());
        return boolVector.constData();
    }
    const int *integerArray() const
    {
        QRL_ASSERT(_type == INTEGER_TYPE);
        QRL_ASSERT(integerVector.hasBlock());
        return integerVector.constData();
    }
    const String *stringArray() const
    {
        QRL_ASSERT(_type == STRING_TYPE);
        QRL_ASSERT(stringVector.hasBlock());
        return stringVector.constData();
    }
    // The double elements for writing in place (a shared block is copied first); null when
    // that copy can't be allocated.
    [[nodiscard]] double *mutableDoubleArray()
    {
        QRL_ASSERT(_type == DOUBLE_TYPE);
        QRL_ASSERT(doubleVector.hasBlock());
        return doubleVector.mutableData();
    }

    // The element handles, for code that needs more than the accessors above.
    const VectorImpl<bool> &booleanElements() const { QRL_ASSERT(_type == BOOLEAN_TYPE); return boolVector; }
    const VectorImpl<int> &integerElements() const { QRL_ASSERT(_type == INTEGER_TYPE); return integerVector; }
    const VectorImpl<double> &doubleElements() const { QRL_ASSERT(_type == DOUBLE_TYPE); return doubleVector; }
    const VectorImpl<String> &stringElements() const { QRL_ASSERT(_type == STRING_TYPE); return stringVector; }

    // True when both vectors share one element block.
    bool sharesElementsWith(const Vector &other) const;

private:
    void constructHandle(VariableType type);
    void copyHandle(const Vector &other);
    void moveHandle(Vector &other);

    VariableType _type;
    // The element handle of `_type` (none when untyped); all handles are one pointer wide.
    union {
        VectorImpl<bool> boolVector;
        VectorImpl<int> integerVector;
        VectorImpl<double> doubleVector;
        VectorImpl<String> stringVector;
    };
    unsigned _rowCount;
    unsigned _columnCount;
};

// A line: a matrix with one row or one column (1 x 1 included). The empty matrix, 0 x 0, is
// none.
inline bool is_line(const Vector &v)
{
    return v.rowCount() == 1 || v.columnCount() == 1;
}
