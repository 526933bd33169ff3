#!/usr/bin/env bash
# scripts/test.sh [--build-only]
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets
# with clang and libFuzzer, and runs every test: the unit and window tests, the script cases,
# the replays of the fuzz corpora and a short run of every fuzz target. Any failing test,
# sanitizer report or fuzz finding fails the run. --build-only stops after the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" test

build="${QRL_TEST_BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRL_SANITIZE=ON -DQRL_WERROR=ON \
    -DQRL_FUZZ_CHECK=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
[ "${1:-}" = --build-only ] && exit 0

# Each test's environment (offscreen windows, the sanitizers' options) comes from CMake
# (cmake/QrlTesting.cmake), so that `ctest -R NAME` alone runs a test as this run does.
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
