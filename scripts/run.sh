#!/usr/bin/env bash
# Builds Quadrel (release with debug info) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="${QRL_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what this script starts: the tests, fuzz replays and benchmarks are built by
# scripts/test.sh and bench/run.
cmake --build "$build" -j "$(nproc)" --target qrl console_runner launcher

if [ -x "$build/gui/qrl" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/gui/qrl" "$@"
elif [ -x "$build/tools/console_runner" ]; then
    [ -x "$build/gui/qrl" ] && echo "No display for qrl: running examples/demo.l through console_runner instead."
    exec "$build/tools/console_runner" "${@:-$root/examples/demo.l}"
else
    echo "Built. No runnable program yet: run scripts/test.sh to run the tests."
fi
