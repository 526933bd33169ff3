#pragma once

#include <cmath>
#include <cstdint>

// Every conversion of a script double into an integer (indexes, counts, range sizes) goes
// through these helpers, so that NaN, the infinities and values outside the target range
// never reach a C++ cast (which would be undefined behaviour). Each returns false for such a
// value and leaves `out` untouched.

// Truncation toward zero into a signed 32-bit integer.
inline bool checked_trunc_int32(double value, int32_t& out)
{
    // The comparisons are false for NaN, so NaN fails here too.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// Floor, then conversion into a signed 32-bit integer.
inline bool checked_floor_int32(double value, int32_t& out)
{
    return checked_trunc_int32(std::floor(value), out);
}

// Rounding to the nearest integer, ties to even, then conversion into a signed 32-bit integer.
inline bool checked_round_even_int32(double value, int32_t& out)
{
    // nearbyint rounds under the current mode; the program never leaves round-to-nearest.
    return checked_trunc_int32(std::nearbyint(value), out);
}

// Truncation toward zero into an unsigned 32-bit integer.
inline bool checked_trunc_uint32(double value, uint32_t& out)
{
    if (!(value > -1.0 && value < 4294967296.0))
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}
