#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

// ---- Element blocks ---------------------------------------------------------------------------
// Every element block of a matrix (and of any other VectorImpl) is allocated through
// allocate_elements, which holds the one cap on its size: the 32-bit element count of a Vector.
// It never throws; a null block is reported by the caller as "Not enough memory". Blocks of a
// megabyte and more live in mappings of their own, given back to the system when freed, and
// those of largeBlockBytes and more start on a huge page's boundary with the advice below
// (large_blocks.h).

// Element count of a rows x columns matrix; false when the product overflows or exceeds the
// 32-bit element count of a matrix. A builder that gets false reports "Not enough memory".
inline bool matrix_element_count(uint64_t rows, uint64_t columns, unsigned &count)
{
    if (rows != 0 && columns > std::numeric_limits<uint32_t>::max() / rows)
        return false;
    count = unsigned(rows * columns);
    return true;
}

// Asks the system to back the whole 2 MiB pages inside a large block with huge pages, so that
// writing a fresh block of many megabytes takes a few page faults instead of one per 4 KiB
// (which can cost more than the arithmetic that fills it). Blocks under 4 MiB and systems
// without the advice are left as they are; the contents never change.
void advise_large_block(void *block, size_t bytes);
constexpr uint64_t largeBlockBytes = uint64_t(4) << 20;

// Asks the system to give the whole pages inside a block their memory now, in one request,
// instead of one page fault at a time as the block is first written: where faults are dear
// (on virtual machines a fault can cost more than filling its page) a fresh block that is about
// to be written whole costs about half as much. Blocks of pages that are already there cost a
// look at their page tables; small blocks, and systems without the request, are left as they
// are. The contents never change.
void prefault_block(void *block, size_t bytes);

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
