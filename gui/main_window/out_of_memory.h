#pragma once

#include "memory_step.h"

#include <utility>

// The steps the window takes for a command on the GUI thread (before its run and after it) may
// find memory full: operator new throws std::bad_alloc, and so do Qt's containers, whose failed
// blocks end in qBadAlloc. Runs `step` and tells whether it got through; a step that ran out of
// memory leaves its own data whole (each is written so), and the caller drops what it would have
// shown and has the command report it, so that the window lives on and the session can still free
// memory and save.
template <typename Step>
bool run_window_step(Step &&step) noexcept
{
    return run_memory_step(std::forward<Step>(step));
}
