#pragma once

#include <functional>

namespace qrl_test {

// How long a test waits for a signal, a condition, a window or a process before it calls the
// wait a hang. It only guards against waiting for ever: it is longer than ctest's limit of a
// test (QRL_TEST_HANG_SECONDS, an hour), so on a machine busy with other work a slow answer is
// still waited for, and a real hang is ended by that limit, which names the test.
constexpr int hang_guard_ms = 2 * 60 * 60 * 1000;

// Runs the event loop until `condition` holds, waking for every event (a worker's end, a queued
// call, a timer); false when `milliseconds` passed first.
bool wait_for(const std::function<bool()> &condition, int milliseconds = hang_guard_ms);

}
