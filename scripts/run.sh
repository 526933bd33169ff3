#!/usr/bin/env bash
# Builds Quadrel (release with debug info) and starts it. Without a display it builds the
# headless console_runner first and runs examples/demo.l through it (or the script files given),
# then builds qrl and launcher for a session with a display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" run

build="${QRL_BUILD_DIR:-$root/build}"
# The tests, fuzz replays and benchmarks are built by scripts/test.sh and bench/: none of them
# here, nor what only they need.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRL_TESTS=OFF >/dev/null
jobs=$(nproc)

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
