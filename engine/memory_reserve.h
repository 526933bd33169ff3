#pragma once

#include <cstddef>
#include <memory>

// A block of memory held back for the work that must still get done when the heap is full: a
// session can always free memory, save and be told why a command failed. The block is given
// back to the heap just before that work and taken again once the command has ended. Taking it
// again finds room only when the work gave its memory back; where the heap is still too full, as
// much of the block as can be had is held (in steps), and the rest is tried at the next end.
class MemoryReserve
{
public:
    explicit MemoryReserve(std::size_t size) : _size(size) { retake(); }

    // Gives the block back to the heap.
    void release() noexcept
    {
        _block.reset();
        _held = 0;
    }
    // Takes the block again, as large as leaves `lent` more bytes to be had (a run's allowance);
    // keeps what is held when no larger part can be had. Never throws.
    void retake(std::size_t lent = 0) noexcept;
    std::size_t held() const { return _held; }
    std::size_t size() const { return _size; }

    // Steps in which a part of the block is taken when the whole is not to be had.
    static constexpr std::size_t step = 16 * 1024;

private:
    std::size_t _size;
    std::size_t _held = 0;
    std::unique_ptr<char[]> _block;
};
