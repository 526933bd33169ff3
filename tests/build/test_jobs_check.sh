#!/usr/bin/env bash
# tests/build/test_jobs_check.sh: how many tests scripts/test_jobs.sh runs at once, on as many
# processors as this machine lets it have (taskset), and the QRL_TEST_JOBS it takes and refuses
# (a refusal says why and exits with 2, so that the test command ends before its build).
set -euo pipefail
jobs=$(cd "$(dirname "$0")/../../scripts" && pwd)/test_jobs.sh
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Processors → tests at once: three for every four, rounded up.
mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r from to; do
    seq "$from" "${to:-$from}"; done)
for row in 1:1 2:2 3:3 4:3 5:4 8:6 16:12; do
    processors=${row%:*} expected=${row#*:}
    [ "$processors" -le "${#allowed[@]}" ] || continue
    list=$(IFS=,; echo "${allowed[*]:0:$processors}")
    got=$(env -u QRL_TEST_JOBS taskset -c "$list" "$jobs")
    [ "$got" = "$expected" ] || fail "$processors processors: $got tests at once, not $expected"
done

# QRL_TEST_JOBS given.
for value in 1 5 64; do
    got=$(QRL_TEST_JOBS=$value "$jobs")
    [ "$got" = "$value" ] || fail "QRL_TEST_JOBS=$value gave $got"
done
[ "$(QRL_TEST_JOBS='' "$jobs")" = "$(env -u QRL_TEST_JOBS "$jobs")" ] || fail "an empty QRL_TEST_JOBS is not the default"
for value in 0 -1 abc 1.5 '2 ' ' 2' 07 +3; do
    status=0
    message=$(QRL_TEST_JOBS=$value "$jobs" 2>&1 >/dev/null) || status=$?
    [ "$status" = 2 ] || fail "QRL_TEST_JOBS='$value': exit status $status, not 2"
    [ "$message" = "QRL_TEST_JOBS must be a whole number of at least 1, not \"$value\"" ] \
        || fail "QRL_TEST_JOBS='$value' said: $message"
done
[ "$failed" = 0 ] && echo "tests at once as the processors and QRL_TEST_JOBS ask, bad values refused"
exit "$failed"
