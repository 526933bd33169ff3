#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# Any failing test or sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="${QRL_TEST_BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRL_SANITIZE=ON -DQRL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# Each test's environment (offscreen windows, the sanitizers' options) comes from CMake
# (cmake/QrlTesting.cmake), so that `ctest -R NAME` alone runs a test as this run does.
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
