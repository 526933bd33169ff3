#pragma once

#include <limits>

// Infinity and NaN for the tests' tables of values. In the unnamed namespace, as the files that
// use them keep their own helpers: the C library's nan() is a global function.
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

} // namespace
