#pragma once

#include "assertion.h"
#include "element_blocks.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// The block shared by the `VectorImpl` handles of one element array.
template<class T>
struct VectorImplData
{
    T *ptr;             // `capacity` slots; slots at `size` and above hold default elements
    uint32_t capacity;
    uint32_t size;
    int32_t refCount;   // plain integer: a block is used by one thread at a time
};

// A growable element array shared by reference count and copied before a write whenever it is
// shared (copy on write). Holds the elements of a matrix (`bool`, `int`, `double`, `String`)
// and the constants of a compiled script (`Variable`). Reads never copy; only append, set,
// resize and mutableData detach a shared block. Every array comes from allocate_elements, and
// the growing and detaching operations report a block they can't get instead of throwing.
template<class T>
class VectorImpl
{
public:
    VectorImpl() : data(nullptr) {}
    VectorImpl(const VectorImpl &other) : data(other.data)
    {
        if (data) {
            QRL_ASSERT(other.data->refCount > 0);
            ++data->refCount;
        }
    }
    VectorImpl(VectorImpl &&other) noexcept : data(other.data) { other.data = nullptr; }
    // Takes over `array` (allocated with new T[n]) as a block of n elements. Should the
    // block's header not be had, the array is freed before std::bad_alloc goes on.
    VectorImpl(T *array, unsigned n) : data(adopt(array, n)) {}
    ~VectorImpl() { release(); }

    VectorImpl &operator=(const VectorImpl &other)
    {
        if (data != other.data) {
            VectorImplData<T> *old = data;
            data = other.data;
            if (data) {
                QRL_ASSERT(data->refCount > 0);
                ++data->refCount;
            }
            releaseBlock(old);
        }
        return *this;
    }
    VectorImpl &operator=(VectorImpl &&other) noexcept
    {
        if (this != &other) {
            VectorImplData<T> *old = data;
            data = other.data;
            other.data = nullptr;
            releaseBlock(old);
        }
        return *this;
    }

    // Drops this handle's reference; the last one destroys the elements and frees the block.
    void release()
    {
        VectorImplData<T> *old = data;
        data = nullptr;
        releaseBlock(old);
    }

    unsigned size() const { return data ? data->size : 0; }
    unsigned capacity() const { return data ? data->capacity : 0; }
    int refCount() const { return data ? data->refCount : 0; }
    bool hasBlock() const { return data != nullptr; }
    bool sharesWith(const VectorImpl &other) const { return data == other.data; }

    // Element i for reading; never copies.
    const T &at(unsigned i) const
    {
        QRL_ASSERT(data != 0);
        QRL_ASSERT(i < data->size);
        return data->ptr[i];
    }

    // The elements for reading in bulk (null without a block); must not be written through.
    const T *constData() const { return data ? data->ptr : nullptr; }

    // The elements for writing in place: detaches a shared block first. Null without a block,
    // and null when a shared block can't be copied (the handle then still shares it).
    [[nodiscard]] T *mutableData()
    {
        if (!data)
            return nullptr;
        QRL_ASSERT(data->refCount > 0);
        if (data->refCount > 1 && !reallocate(data->capacity, data->size, nullptr, 0))
            return nullptr;
        return data->ptr;
    }

    // Appends a copy of `value`, which may be an element of this very block. False, with the
    // handle unchanged, when a larger or unshared block can't be allocated.
    [[nodiscard]] bool tryAppend(const T &value)
    {
        if (!data)
            return createBlock(1, 0, value);
        QRL_ASSERT(data->refCount > 0);
        const uint32_t size = data->size;
        if (data->refCount > 1 || size == data->capacity) {
            // Detach and/or grow in one pass; the new slot is filled before the old array
            // goes, so `value` may live in it.
            if (size == UINT32_MAX)
                return false;
            if (!reallocate(grownCapacity(data->capacity, size + 1), size, &value, size))
                return false;
        } else {
            data->ptr[size] = value;
        }
        data->size = size + 1;
        return true;
    }

    // Stores `value` at index i, growing the block as needed: a shared block is copied with
    // the larger of its capacity and i + 1; an exclusive block too small grows to exactly
    // i + 1. Slots between the old size and i hold default elements. `value` may be an element
    // of this block. False, with the handle unchanged, when the block can't be allocated.
    [[nodiscard]] bool trySet(unsigned i, const T &value)
    {
        if (i == UINT32_MAX)
            return false;
        const uint32_t needed = i + 1;
        if (!data)
            return createBlock(needed, i, value);
        QRL_ASSERT(data->refCount > 0);
        if (data->refCount > 1) {
            if (!reallocate(std::max(data->capacity, needed), data->size, &value, i))
                return false;
        } else if (i >= data->capacity) {
            if (!reallocate(needed, data->size, &value, i))
                return false;
        } else {
            data->ptr[i] = value;
        }
        QRL_ASSERT(i < data->capacity);
        if (data->size < needed)
            data->size = needed;
        return true;
    }

    // Grows the size to `count` (never shrinks), the new slots holding default elements, with
    // the capacity that as many appends would give, in one allocation at most. False, with
    // the handle unchanged, when the block can't be allocated.
    [[nodiscard]] bool tryResize(unsigned count)
    {
        if (count <= size())
            return true;
        if (!data) {
            const uint32_t capacity = grownCapacity(0, count);
            T *array = allocate(capacity, 0);
            if (!array)
                return false;
            return adoptBlock(array, capacity, count);
        }
        QRL_ASSERT(data->refCount > 0);
        if (data->refCount > 1 || count > data->capacity) {
            if (!reallocate(grownCapacity(data->capacity, count), data->size, nullptr, 0))
                return false;
        }
        data->size = count;
        return true;
    }

    // The same operations for callers that can't go on without the elements (tests, tables of
    // a fixed size): a block that can't be allocated ends in std::bad_alloc.
    void append(const T &value)
    {
        if (!tryAppend(value))
            throw std::bad_alloc();
    }
    void set(unsigned i, const T &value)
    {
        if (!trySet(i, value))
            throw std::bad_alloc();
    }

private:
    static VectorImplData<T> *adopt(T *array, unsigned n)
    {
        QRL_ASSERT(array != 0);
        try {
            return new VectorImplData<T>{array, n, n, 1};
        } catch (...) {
            delete[] array;
            throw;
        }
    }

    // The capacity that appends from `capacity` reach when `count` slots are needed: doubled
    // until it holds them, at most the largest element count.
    static uint32_t grownCapacity(uint32_t capacity, uint32_t count)
    {
        uint64_t grown = capacity ? capacity : 1;
        while (grown < count)
            grown *= 2;
        return grown > UINT32_MAX ? UINT32_MAX : uint32_t(grown);
    }

    // An array of n slots whose slots from `filled` on hold default elements (the caller
    // writes the slots below `filled`); null when it can't be allocated.
    static T *allocate(uint32_t n, uint32_t filled)
    {
        T *array = allocate_elements<T>(n);  // Strings and Variables are default-constructed
        if constexpr (std::is_trivially_default_constructible_v<T>) {
            if (array)
                std::fill(array + filled, array + n, T());
        } else {
            (void)filled;
        }
        return array;
    }

    // Gives this handle (which has no block) `array` as a block of `capacity` slots holding
    // `size` elements; false, freeing the array, when the block header can't be allocated.
    bool adoptBlock(T *array, uint32_t capacity, uint32_t size)
    {
        QRL_ASSERT(data == nullptr);
        data = new (std::nothrow) VectorImplData<T>{array, capacity, size, 1};
        if (!data) {
            delete[] array;
            return false;
        }
        return true;
    }

    // Gives this handle (which has no block) a block of `capacity` slots holding a copy of
    // `value` at `slot`, and slot + 1 elements.
    bool createBlock(uint32_t capacity, uint32_t slot, const T &value)
    {
        T *array = allocate(capacity, 0);
        if (!array)
            return false;
        array[slot] = value;
        return adoptBlock(array, capacity, slot + 1);
    }

    // Replaces this handle's array with a new one of `capacity` slots holding the first
    // `count` elements (moved when the block is exclusive, copied when shared) and, when
    // `value` is given, a copy of it at `slot`. The old block is released afterwards, so
    // `value` may point into it. False, with nothing changed, when the new array can't be
    // allocated.
    [[nodiscard]] bool reallocate(uint32_t capacity, uint32_t count, const T *value, uint32_t slot)
    {
        VectorImplData<T> *old = data;
        const bool exclusive = old->refCount == 1;
        VectorImplData<T> *detached = nullptr;
        if (!exclusive) {
            detached = new (std::nothrow) VectorImplData<T>{nullptr, capacity, old->size, 1};
            if (!detached)
                return false;
        }
        T *array = allocate(capacity, count);
        if (!array) {
            delete detached;
            return false;
        }
        if (value)
            array[slot] = *value;
        T *source = old->ptr;
        for (uint32_t k = 0; k < count; ++k) {
            if (value && k == slot)
                continue;
            if (exclusive)
                array[k] = std::move(source[k]);
            else
                array[k] = source[k];
        }
        if (exclusive) {
            delete[] source;
            old->ptr = array;
            old->capacity = capacity;
        } else {
            --old->refCount;
            detached->ptr = array;
            data = detached;
        }
        return true;
    }

    static void releaseBlock(VectorImplData<T> *block)
    {
        if (!block)
            return;
        --block->refCount;
        QRL_ASSERT(block->refCount >= 0);
        if (block->refCount == 0) {
            QRL_ASSERT(block->ptr != 0);
            delete[] block->ptr;  // destroys the elements from the last slot to the first
            delete block;
        }
    }

    VectorImplData<T> *data;
};
