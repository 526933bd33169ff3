#pragma once

#include "mystring.h"

// White space of a text that reaches the engine as UTF-8: the ASCII white space that
// QChar::isSpace names, and the whole characters U+0085 and U+00A0 (C2 85, C2 A0). A byte that
// is part of no valid sequence is taken as a Latin-1 character, so a lone 0x85 or 0xA0 is white
// space too; a byte inside a longer valid sequence never is.

// The text without the white space at both ends (the same block when there is none); white
// space inside stays.
String trim_white_space(const String &text);
