/*
 * Each draw is a pure hash of one shared counter, so setting that counter is enough to replay or
 * skip draws.
 */
#include "random_numbers.h"

namespace {

uint32_t drawCounter = 0;

// The pseudo-DES hash of the word pair (left, right): four rounds, unsigned 32-bit arithmetic.
void pseudo_des(uint32_t &left, uint32_t &right)
{
    static const uint32_t c1[4] = {0xbaa96887u, 0x1e17d32cu, 0x03bcdc3cu, 0x0f33d1b2u};
    static const uint32_t c2[4] = {0x4b0f3b58u, 0xe874f0c3u, 0x6955c5a6u, 0x55a7ca46u};
    for (int i = 0; i < 4; ++i) {
        const uint32_t t = right ^ c1[i];
        const uint32_t lo = t & 0xffffu;
        const uint32_t hi = t >> 16;
        // Both squares fit in 32 bits; the sum may wrap, which unsigned arithmetic defines.
        uint32_t b = lo * lo + ~(hi * hi);
        b = (b >> 16) | (b << 16);
        // Uses the old left word, so it must come before left is overwritten.
        const uint32_t next = left ^ ((b ^ c2[i]) + lo * hi);
        left = right;
        right = next;
    }
}

} // namespace

uint64_t random_next()
{
    uint32_t left = 0;
    uint32_t right = drawCounter++;
    pseudo_des(left, right);
    return (uint64_t(left) << 32) | right;
}

double random_uniform()
{
    // The cast keeps the right word; 0xffffffff divided by 2^32 - 1 gives exactly 1.
    return double(uint32_t(random_next())) / 4294967295.0;
}

uint32_t random_counter()
{
    return drawCounter;
}

void set_random_counter(uint32_t counter)
{
    drawCounter = counter;
}
