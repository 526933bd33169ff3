#pragma once

#include "mystring.h"

// Process-wide two-way map between function names and 16-bit identifiers. Identifiers are
// handed out as 0, 1, 2, ... in the order in which names are first asked for, at most
// MAX_FUNCTION_ID, and are never reused: a name keeps its identifier (and an identifier its
// name) for the whole program run. Used from one thread at a time; no lock.

constexpr int MAX_FUNCTION_ID = 0xfffe;
constexpr int NO_FUNCTION_ID = -1;

// The identifier of `name`, entering it when it was never seen. When all identifiers are
// taken, a new name gets NO_FUNCTION_ID (the caller reports the error; nothing is entered).
int function_id(const String &name);

// The identifier of `name` if it has one, else NO_FUNCTION_ID; enters nothing.
int find_function_id(const String &name);

// The name first given for `id`; an empty String for an identifier never handed out.
const String &function_name(int id);

// Number of identifiers handed out so far (the next identifier to hand out).
int function_id_count();
