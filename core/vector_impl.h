#pragma once

#include "assertion.h"

#include <algorithm>
#include <cstdint>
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
// and the constants of a compiled script (`Variable`). Reads never copy; only append and set
// (and mutableData) detach a shared block.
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
    // Takes over `array` (allocated with new T[n]) as a block of n elements.
    VectorImpl(T *array, unsigned n) : data(new VectorImplData<T>{array, n, n, 1})
    {
        QRL_ASSERT(array != 0);
    }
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

    // The elements for writing in place: detaches a shared block first. Null without a block.
    T *mutableData()
    {
        if (!data)
            return nullptr;
        QRL_ASSERT(data->refCount > 0);
        if (data->refCount > 1)
            reallocate(data->capacity, data->size, nullptr, 0);
        return data->ptr;
    }

    // Appends a copy of `value`, which may be an element of this very block.
    void append(const T &value)
    {
        if (!data) {
            data = new VectorImplData<T>{allocate(1, 0), 1, 0, 1};
            data->ptr[0] = value;
            data->size = 1;
            return;
        }
        QRL_ASSERT(data->refCount > 0);
        const uint32_t size = data->size;
        if (data->refCount > 1 || size == data->capacity) {
            // Detach and/or grow in one pass; the new slot is filled before the old array
            // goes, so `value` may live in it.
            uint32_t capacity = data->capacity;
            if (size == capacity) {
                QRL_ASSERT(capacity <= UINT32_MAX / 2);
                capacity = capacity ? capacity * 2 : 1;
            }
            reallocate(capacity, size, &value, size);
        } else {
            data->ptr[size] = value;
        }
        data->size = size + 1;
    }

    // Stores `value` at index i, growing the block as needed: a shared block is copied with
    // the larger of its capacity and i + 1; an exclusive block too small grows to exactly
    // i + 1. Slots between the old size and i hold default elements. `value` may be an element
    // of this block.
    void set(unsigned i, const T &value)
    {
        QRL_ASSERT(i < UINT32_MAX);
        const uint32_t needed = i + 1;
        if (!data) {
            data = new VectorImplData<T>{allocate(needed, 0), needed, 0, 1};
            data->ptr[i] = value;
        } else {
            QRL_ASSERT(data->refCount > 0);
            if (data->refCount > 1)
                reallocate(std::max(data->capacity, needed), data->size, &value, i);
            else if (i >= data->capacity)
                reallocate(needed, data->size, &value, i);
            else
                data->ptr[i] = value;
        }
        QRL_ASSERT(i < data->capacity);
        if (data->size < needed)
            data->size = needed;
    }

private:
    // An array of n slots whose slots from `filled` on hold default elements (the caller
    // writes the slots below `filled`).
    static T *allocate(uint32_t n, uint32_t filled)
    {
        if constexpr (std::is_trivially_default_constructible_v<T>) {
            T *array = new T[n];
            std::fill(array + filled, array + n, T());
            return array;
        } else {
            (void)filled;
            return new T[n];  // default-constructs every slot
        }
    }

    // Replaces this handle's array with a new one of `capacity` slots holding the first
    // `count` elements (moved when the block is exclusive, copied when shared) and, when
    // `value` is given, a copy of it at `slot`. The old block is released afterwards, so
    // `value` may point into it.
    void reallocate(uint32_t capacity, uint32_t count, const T *value, uint32_t slot)
    {
        VectorImplData<T> *old = data;
        T *array = allocate(capacity, count);
        if (value)
            array[slot] = *value;
        T *source = old->ptr;
        const bool exclusive = old->refCount == 1;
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
            data = new VectorImplData<T>{array, capacity, old->size, 1};
        }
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
