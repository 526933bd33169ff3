#pragma once

// The size arguments shared by the matrix constructors (zeros, ones, inf, nan, mtrue, mfalse,
// eye) and the random-number built-ins (rand, randi).

#include "argument_list.h"

#include <cstdint>

struct MatrixSize
{
    uint32_t rows = 0;
    uint32_t columns = 0;
};

// Reads one or two size arguments: one double n gives 1 x n (n x n when `square`); one double
// vector of exactly two elements, 1 x 2 or 2 x 1, gives its element 0 rows and element 1
// columns; two doubles give rows and columns. Every size is truncated toward zero and must be
// at least 1 and below 2^31 (NaN fails too). Any other form or size records `badCode` and
// gives false. The caller has checked that there are one or two arguments.
bool read_size_arguments(StackArguments &arguments, int badCode, bool square, MatrixSize &size);
