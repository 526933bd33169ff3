#pragma once

// The program's one random-number generator: a 32-bit draw counter, 0 at start, never seeded,
// hashed with the pseudo-DES hash (four rounds) into a word pair. The same draws after a
// fresh start give the same numbers. Used on the worker thread only (one built-in at a time),
// so it takes no lock.

#include <cstdint>

// One draw: hashes the counter's value, then advances the counter (modulo 2^32). The left
// word of the hash is in the upper 32 bits, the right word in the lower 32 bits.
uint64_t random_next();

// The right word of one draw as a double from 0 to 1, both ends included.
double random_uniform();

// The counter, for tests that replay draws.
uint32_t random_counter();
void set_random_counter(uint32_t counter);
