/*
 * Manages the lifetime of the one element handle that lives in a vector's union, with `_type`
 * recording which member is alive. Constructors start untyped and then build a handle in place
 * with placement new, because the union constructs nothing by itself. Copies and moves go through
 * copyHandle and moveHandle, which overwrite the union without destroying what it held, so the
 * target must be untyped first. Assignment therefore empties the target before calling them, and
 * clear ends the handle's life.
 */
#include "vector.h"

// Builds a handle without an element block, so count() is 0 until the first append or set.
void Vector::constructHandle(VariableType type)
{
    switch (type) {
    case BOOLEAN_TYPE: new (&boolVector) VectorImpl<bool>(); break;
    case INTEGER_TYPE: new (&integerVector) VectorImpl<int>(); break;
    case DOUBLE_TYPE: new (&doubleVector) VectorImpl<double>(); break;
    case STRING_TYPE: new (&stringVector) VectorImpl<String>(); break;
    default: QRL_ASSERT(!"Vector(type): type is not valid");
    }
    _type = type;
}

Vector::Vector(VariableType type) : _type(UNDEFINED_TYPE), _rowCount(0), _columnCount(0)
{
    constructHandle(type);
}

Vector::Vector(VariableType type, void *array, unsigned n)
    : _type(UNDEFINED_TYPE), _rowCount(0), _columnCount(0)
{
    switch (type) {
    case BOOLEAN_TYPE: new (&boolVector) VectorImpl<bool>(static_cast<bool *>(array), n); break;
    case INTEGER_TYPE: new (&integerVector) VectorImpl<int>(static_cast<int *>(array), n); break;
    case DOUBLE_TYPE: new (&doubleVector) VectorImpl<double>(static_cast<double *>(array), n); break;
    case STRING_TYPE: new (&stringVector) VectorImpl<String>(static_cast<String *>(array), n); break;
    default: QRL_ASSERT(!"Vector(type): type is not valid");
    }
    // The counts stay 0 here: after adopting 6 elements the caller still has to call, say,
    // setSize(2, 3).
    _type = type;
}

// Makes this (untyped) vector's handle share `other`'s element block.
void Vector::copyHandle(const Vector &other)
{
    switch (other._type) {
    // No handle to build, but the counts below are still copied: a cleared 2 x 3 vector gives an
    // untyped copy with counts 2 and 3.
    case UNDEFINED_TYPE: break;
    case BOOLEAN_TYPE: new (&boolVector) VectorImpl<bool>(other.boolVector); break;
    case INTEGER_TYPE: new (&integerVector) VectorImpl<int>(other.integerVector); break;
    case DOUBLE_TYPE: new (&doubleVector) VectorImpl<double>(other.doubleVector); break;
    case STRING_TYPE: new (&stringVector) VectorImpl<String>(other.stringVector); break;
    default: QRL_ASSERT(!"Vector(const Vector &vect): vect._type is not valid");
    }
    _type = other._type;
    _rowCount = other._rowCount;
    _columnCount = other._columnCount;
}

// Takes `other`'s handle; `other` becomes untyped (its counts stay).
void Vector::moveHandle(Vector &other)
{
    switch (other._type) {
    case UNDEFINED_TYPE: break;
    case BOOLEAN_TYPE: new (&boolVector) VectorImpl<bool>(std::move(other.boolVector)); break;
    case INTEGER_TYPE: new (&integerVector) VectorImpl<int>(std::move(other.integerVector)); break;
    case DOUBLE_TYPE: new (&doubleVector) VectorImpl<double>(std::move(other.doubleVector)); break;
    case STRING_TYPE: new (&stringVector) VectorImpl<String>(std::move(other.stringVector)); break;
    default: QRL_ASSERT(!"Type not supported");
    }
    _type = other._type;
    _rowCount = other._rowCount;
    _columnCount = other._columnCount;
    // The moved-from handle holds no block any more, so this releases no elements and only makes
    // `other` untyped.
    other.clear();
}

Vector::Vector(const Vector &other) : _type(UNDEFINED_TYPE), _rowCount(0), _columnCount(0)
{
    copyHandle(other);
}

Vector::Vector(Vector &&other) noexcept : _type(UNDEFINED_TYPE), _rowCount(0), _columnCount(0)
{
    moveHandle(other);
}

Vector &Vector::operator=(const Vector &other)
{
    // On self-assignment, moving into `keep` would leave `other` untyped too, and the elements
    // would be lost.
    if (this != &other) {
        QRL_ASSERT(other._type <= STRING_TYPE || !"Type not supported");
        // Share first, release after: `other` may be owned by something our elements keep.
        Vector keep(std::move(*this));
        copyHandle(other);
    }
    return *this;
}

Vector &Vector::operator=(Vector &&other) noexcept
{
    // Without this test, clear() would release the very elements about to be moved.
    if (this != &other) {
        clear();
        moveHandle(other);
    }
    return *this;
}

void Vector::clear()
{
    switch (_type) {
    case UNDEFINED_TYPE: return;
    case BOOLEAN_TYPE: boolVector.~VectorImpl<bool>(); break;
    case INTEGER_TYPE: integerVector.~VectorImpl<int>(); break;
    case DOUBLE_TYPE: doubleVector.~VectorImpl<double>(); break;
    case STRING_TYPE: stringVector.~VectorImpl<String>(); break;
    case VECTOR_TYPE: QRL_ASSERT(!"Wrong type"); break;
    default: QRL_ASSERT(!"Internal error");
    }
    // Makes a repeated call, such as the destructor's after an explicit clear, return at once
    // instead of destroying the handle twice.
    _type = UNDEFINED_TYPE;
}

bool Vector::sharesElementsWith(const Vector &other) const
{
    // Equal types ensure that the same union member is read on both sides.
    if (_type != other._type)
        return false;
    switch (_type) {
    // Two handles without a block compare equal as null pointers, so hasBlock() makes two new,
    // empty vectors count as not sharing.
    case BOOLEAN_TYPE: return boolVector.hasBlock() && boolVector.sharesWith(other.boolVector);
    case INTEGER_TYPE: return integerVector.hasBlock() && integerVector.sharesWith(other.integerVector);
    case DOUBLE_TYPE: return doubleVector.hasBlock() && doubleVector.sharesWith(other.doubleVector);
    case STRING_TYPE: return stringVector.hasBlock() && stringVector.sharesWith(other.stringVector);
    default: return false;
    }
}
