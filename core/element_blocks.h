#pragma once

#include <cstdint>
#include <limits>
#include <new>

// ---- Element blocks ---------------------------------------------------------------------------
// Every element block of a matrix (and of any other VectorImpl) is allocated through
// allocate_elements, which holds the one cap on its size: the 32-bit element count of a Vector.
// It never throws; a null block is reported by the caller as "Not enough memory".

// Element count of a rows x columns matrix; false when the product overflows or exceeds the
// 32-bit element count of a matrix. A builder that gets false reports "Not enough memory".
inline bool matrix_element_count(uint64_t rows, uint64_t columns, unsigned &count)
{
    if (rows != 0 && columns > std::numeric_limits<uint32_t>::max() / rows)
        return false;
    count = unsigned(rows * columns);
    return true;
}

// An element array for a rows x columns matrix, to be adopted with
// Vector(type, array, rows * columns). Returns null when the size does not fit
// (matrix_element_count) or memory is exhausted; the caller then reports "Not enough memory".
// Scalar elements are left uninitialised (the builder writes them all); Strings are empty.
// A count of 0 gives a valid array of no elements.
template<class T>
T *allocate_elements(uint64_t rows, uint64_t columns)
{
    unsigned count;
    if (!matrix_element_count(rows, columns, count))
        return nullptr;
    return new (std::nothrow) T[count];
}

// The same for `count` elements in a row.
template<class T>
T *allocate_elements(uint64_t count)
{
    return allocate_elements<T>(1, count);
}
