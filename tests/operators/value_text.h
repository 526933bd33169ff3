#pragma once

#include "variable.h"

#include <string>

// Script values written as text, for tables of test cases:
//   undef            an undefined value
//   5, -0.5, inf, nan, true, "x"   scalars
//   []               the empty matrix
//   [1, 2; 3, 4]     a matrix, rows separated by ";" (also of booleans or "strings")
//   <empty double>   a typed matrix without elements (only ever printed, to catch one)
// value_text(parse_value(s)) gives s back for every value written in the canonical form.
Variable parse_value(const std::string &text);
std::string value_text(const Variable &value);
