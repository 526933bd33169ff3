#include "memory_reserve.h"

#include <new>

void MemoryReserve::retake(std::size_t lent) noexcept
{
    if (_held >= _size)
        return;
    // What is held goes first, so that a larger block may take its place; the largest block
    // that leaves `lent` bytes to be had is held, in steps down to the size held before.
    const std::size_t had = _held;
    release();
    for (std::size_t size = _size; size > 0;
         size = size > had + step ? size - step : (size == had ? 0 : had)) {
        if (lent > 0) {
            // Room for the block and what it lends, tried as one block.
            char *room = new (std::nothrow) char[size + lent];
            if (!room)
                continue;
            delete[] room;
        }
        if (char *block = new (std::nothrow) char[size]) {
            _block.reset(block);
            _held = size;
            return;
        }
    }
}
