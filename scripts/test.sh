#!/usr/bin/env bash
# scripts/test.sh [--build-only]
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets
# with clang and libFuzzer, and runs every test: the unit and window tests, the script cases,
# the replays of the fuzz corpora and a short run of every fuzz target. Any failing test,
# sanitizer report or fuzz finding fails the run. --build-only stops after the build.
# The script is one block, which bash reads whole before it runs any of it: a run takes many
# minutes, and bash would otherwise read an edit of this file made meanwhile as the rest of the
# running script.
{
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" test

build="${QRL_TEST_BUILD_DIR:-$root/build-test}"
# How many tests run at once (a QRL_TEST_JOBS that is not a number ends the run here, before the
# build).
jobs=$("$root/scripts/test_jobs.sh")
# Debug information of line tables only (-g1): what the sanitizers' reports and a backtrace
# need, at a tenth less compile time than full information (configure with
# -DCMAKE_CXX_FLAGS_DEBUG=-g to see local variables in a debugger).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRL_SANITIZE=ON -DQRL_WERROR=ON \
    -DQRL_FUZZ_CHECK=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$build" -j "$(nproc)"
[ "${1:-}" = --build-only ] && exit 0

# Each test's environment (offscreen windows, the sanitizers' options) comes from CMake
# (cmake/QrlTesting.cmake), so that `ctest -R NAME` alone runs a test as this run does.
cd "$build"
# ctest starts the longest tests first by the times it measured in earlier runs; a fresh build
# folder starts from tests/test_costs.txt (seconds a test took in one run of the whole, under
# load), so that no long test starts last and holds up the end of the run.
if [ ! -f Testing/Temporary/CTestCostData.txt ]; then
    mkdir -p Testing/Temporary
    cp "$root/tests/test_costs.txt" Testing/Temporary/CTestCostData.txt
fi
ctest --output-on-failure -j "$jobs"
}
