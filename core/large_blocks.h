#pragma once

#include <cstddef>
#include <cstdint>

// ---- Large arrays -----------------------------------------------------------------------------
// Every array of at least largeArrayBytes that the program makes with new[] (the element blocks
// of large matrices above all) lives in a mapping of its own, which goes back to the system when
// the array is freed: clearing large values makes room again for the engine and for the window
// (whose dialogs need mappings of their own), where a heap would keep the memory to itself.
//
// A mapping that comes fresh from the system has every page faulted in and cleared as it is
// first written, which costs about as much as the arithmetic of an element-wise operator: a loop
// that drops a matrix and builds one of the same size would pay it at every turn. So the last
// arrays freed are kept, up to cachedArrayBytes in all, and an array of about the same size takes
// one of them over. What is kept goes back to the system when an array can't be had otherwise,
// and when a host asks for it (release_kept_arrays: the window does once a command has ended and
// before it opens a window of its own).
//
// The program's operator new[] and operator delete[] (array_new.cpp) come here
// for these sizes; smaller arrays are the C library's, as before. A test executable that brings
// operators of its own (an allocation budget) has its arrays from them.

constexpr size_t largeArrayBytes = size_t(1) << 20;
constexpr size_t cachedArrayBytes = size_t(64) << 20;

// Where an array starts in its mapping: one cache line past a page boundary, after a header.
// Any other pointer is no large array; the C library's blocks are at such a place one time in
// 256, and only then is the header looked at.
constexpr size_t largeArrayOffset = 64;
inline bool may_be_large_array(const void *array)
{
    return (reinterpret_cast<uintptr_t>(array) & 4095) == largeArrayOffset;
}

// A new array of `bytes` (at least largeArrayBytes) aligned to 64 bytes, or null when the
// system has no memory for it even after the kept arrays went back. Never throws.
void *map_large_array(size_t bytes) noexcept;

// Frees `array` when it is one of map_large_array's and returns true; false (and nothing done)
// for any other pointer, such as one from malloc.
bool unmap_large_array(void *array) noexcept;

// Maps `bytes` of private memory to read and write, left untouched (it takes room, not memory,
// until it is written); null when the system refuses. Every mapping of the program's own goes
// through these two: the large arrays, the window's reserve and its probes for room.
void *map_memory(size_t bytes) noexcept;
void unmap_memory(void *base, size_t bytes) noexcept;

// For tests that fill memory where the address space can't be capped (AddressSanitizer maps
// terabytes of it for itself): from now on the program's own mappings may take at most `bytes`
// more than they hold now, as if the system had no more; unlimitedMappingBytes lifts the cap.
constexpr size_t unlimitedMappingBytes = SIZE_MAX;
void set_mapping_budget(size_t bytes) noexcept;
// The bytes of the program's own mappings now.
size_t mapped_bytes() noexcept;

// Gives the arrays kept for reuse back to the system; returns the bytes given back.
size_t release_kept_arrays() noexcept;

// The bytes of the arrays kept for reuse now.
size_t kept_array_bytes() noexcept;
