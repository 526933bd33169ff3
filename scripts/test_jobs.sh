#!/usr/bin/env bash
# scripts/test_jobs.sh: how many tests the test command runs at once: QRL_TEST_JOBS where it is
# set, else three for every four processors this process may use (at least one).
#
# Not one a processor: on the virtual machines we measured (8 processors, the tests' run alone
# from a built tree), a processor runs the page faults and forks that much of the tests' time
# goes to at about half speed once every processor is busy. Eight at once took 235 s and 1,780 s
# of processor time, six 203 s and 1,210 s, four 226 s and 890 s. The build still runs one job a
# processor: compiling slows down far less.
set -euo pipefail
if [ -n "${QRL_TEST_JOBS:-}" ]; then
    if ! [[ $QRL_TEST_JOBS =~ ^[1-9][0-9]*$ ]]; then
        echo "QRL_TEST_JOBS must be a whole number of at least 1, not \"$QRL_TEST_JOBS\"" >&2
        exit 2
    fi
    echo "$QRL_TEST_JOBS"
    exit 0
fi
processors=$(nproc)
echo $(((processors * 3 + 3) / 4))
