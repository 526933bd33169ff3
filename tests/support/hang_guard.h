#pragma once

namespace qrl_test {

// How long a test waits for a signal or a process before it calls the wait a hang. It only
// guards against waiting for ever: it is longer than any test's limit in CTest, so on a machine
// busy with other work a slow answer is still waited for, and a real hang is ended by the
// test's own limit.
constexpr int hang_guard_ms = 30 * 60 * 1000;

}
