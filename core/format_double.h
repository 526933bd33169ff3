#pragma once

#include <string>

// Appends `value` as decimal text to `out`, the way every number cell, num2str and whos show it.
// The number gets a budget of precision + 2 characters (digits, point, exponent) besides its
// sign and `leadingSpaces` blanks; it is written in fixed form when that fits the budget and in
// exponent form otherwise. `pad` fills the number with blanks to precision + 2 characters,
// `keepPoint` keeps a point that no digit follows. Only the text appended from the current end
// of `out` is ever touched. Independent of the C library locale: no formatting library is used.
// Precision is meant to be 5 to 15; nothing goes wrong below that, the forms just get cramped.
void format_double(double value, std::string &out, int leadingSpaces, int precision, bool pad,
                   bool keepPoint);

// Convenience form returning the text on its own.
std::string format_double(double value, int leadingSpaces, int precision, bool pad,
                          bool keepPoint);
