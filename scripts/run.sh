#!/usr/bin/env bash
# Builds Quadrel (release, as bench/run builds it) and starts it. Without a display it builds the
# headless console_runner first and runs examples/demo.l through it (or the script files given),
# then builds qrl and launcher for a session with a display.
# The script is one block, which bash reads whole before it runs any of it: a build takes minutes,
# and bash would otherwise read an edit of this file made meanwhile as the rest of the running
# script.
{
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" run

build="${QRL_BUILD_DIR:-$root/build}"
# The tests, fuzz replays and benchmarks are built by scripts/test.sh and bench/: none of them
# here, nor what only they need. Release, without debug information: the optimiser's tracking
# of variables for the debugger took a quarter of the interpreter's compile, which is what a
# rebuild after changing it waits for (build by hand with RelWithDebInfo to debug).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRL_TESTS=OFF >/dev/null
# QRL_BUILD_JOBS limits the compiles at once (all processors by default).
jobs=${QRL_BUILD_JOBS:-$(nproc)}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    cmake --build "$build" -j "$jobs" --target qrl console_runner launcher
    exec "$build/gui/qrl" "$@"
fi

cmake --build "$build" -j "$jobs" --target console_runner
if [ $# -eq 0 ]; then
    echo "No display for qrl: running examples/demo.l through console_runner instead."
    set -- "$root/examples/demo.l"
fi
status=0
"$build/tools/console_runner" "$@" || status=$?
echo "Building qrl and launcher for a session with a display:"
cmake --build "$build" -j "$jobs" --target qrl launcher
echo "Built: start $build/gui/qrl where there is a display."
exit $status
}
