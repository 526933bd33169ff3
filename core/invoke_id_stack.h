#pragma once

#include <QString>

#include <vector>

// Identifiers of the functions being called during a run, innermost last. The interpreter
// pushes a callee's identifier before it calls it and pops it on return; error records and
// built-ins read the innermost entry to name the running function. The host empties it after
// every run.
extern std::vector<int> invokeIdStack;

// The name of the innermost called function; empty when no call is in progress or its
// identifier has no name.
QString innermost_function_name();
