#pragma once

#include <new>

// Runs `step`, a step that may find memory full (operator new throws std::bad_alloc, and so do
// Qt's containers, whose failed blocks end in qBadAlloc), and tells whether it got through. The
// caller leaves out what the step would have done and has the command report it, so that a
// session whose memory stays full lives on and can still free memory and save.
template <typename Step>
bool run_memory_step(Step &&step) noexcept
{
    try {
        step();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}
