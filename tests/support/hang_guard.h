#pragma once

#include <functional>

namespace qrl_test {

// How long a test waits for a signal, a condition or a process before it calls the wait a hang.
// It only guards against waiting for ever: it is longer than any test's limit in CTest, so on a
// machine busy with other work a slow answer is still waited for, and a real hang is ended by
// the test's own limit.
constexpr int hang_guard_ms = 30 * 60 * 1000;

// Runs the event loop until `condition` holds, waking for every event (a worker's end, a queued
// call, a timer); false when `milliseconds` passed first.
bool wait_for(const std::function<bool()> &condition, int milliseconds = hang_guard_ms);

}
