# Sourced by fuzz/run and fuzz/check: how each target runs.
# fuzz_target_options ROOT NAME sets
#   fuzz_args   the libFuzzer options of target NAME (the largest input worth trying, the
#               dictionary when there is one, memory limits, the leak check);
#   fuzz_asan   its ASAN_OPTIONS;
#   fuzz_check_runs
#               the inputs the test run (fuzz/check) tries, the corpus's included: about as
#               many as ten seconds of the target take on one processor of the 8-core
#               development machine, so that every machine tries the same ones;
#   fuzz_check_args
#               options of the test run alone;
#   fuzz_check_hang_seconds
#               the test run's limit on one input, which only a hang meets: the slowest input
#               of any test run takes seconds, a minute on two processors that other work keeps
#               busy, and the limit is twenty times that (and below ctest's limit of the test);
# and exports the UBSan, LeakSanitizer and Qt settings that every target runs with.
fuzz_target_options() {
    local root=$1 name=$2
    fuzz_asan="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    fuzz_args=(-timeout=10 -rss_limit_mb=6144 -malloc_limit_mb=4096)
    fuzz_check_args=()
    fuzz_check_hang_seconds=1200
    case $name in
        command_text) fuzz_check_runs=250 ;;
        csv_text) fuzz_check_runs=100000 ;;
        file_lists) fuzz_check_runs=4000 ;;
        http_answer) fuzz_check_runs=12000 ;;
        http_head) fuzz_check_runs=200000 ;;
        lzma_archive) fuzz_check_runs=6000 ;;
        pattern_match) fuzz_check_runs=12000 ;;
        pattern_reference) fuzz_check_runs=100 ;;
        workspace_file) fuzz_check_runs=250000 ;;
        *) fuzz_check_runs=10000 ;;
    esac
    case $name in
        http_answer) fuzz_args+=(-max_len=33000) ;;
        # The archive target's large buffers would page the whole quarantine in again and again.
        lzma_archive) fuzz_args+=(-max_len=16384); fuzz_asan+=":quarantine_size_mb=16" ;;
        command_text)
            # Scripts may ask for any amount of memory. The target fails the engine's blocks above
            # 1 MB itself (in both builds), and the engine must say "Not enough memory"; the
            # sanitizer's allocator fails every other allocation above 32 MB instead of taking it.
            # Inputs are weighted by their run time: showing big matrices is slow.
            # The engine's tables keep every name a script used, so nearly every input allocates
            # more than it frees and the leak check after each input scanned the whole heap.
            # Leaks are still found: LeakSanitizer checks once at the end of the process, with
            # the allocating stack (not the input) in its report.
            fuzz_asan+=":allocator_may_return_null=1:max_allocation_size_mb=32"
            # The test run weights them alike: the times differ from machine to machine, and
            # with them the inputs that would follow.
            fuzz_args=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=8300
                       -detect_leaks=0 -entropic_scale_per_exec_time=1)
            fuzz_check_args=(-entropic_scale_per_exec_time=0) ;;
        # The generator reads about a thousand choices. Where QRegExp's time binds, the match
        # operator may take a second's steps, which the unoptimized sanitized build takes ten
        # seconds or more for on a busy machine; nothing here can run away (the operator's steps
        # are bounded, QRegExp runs in a child with a limit on its processor time). Most of the
        # time goes to QRegExp in its child, whose blocks the sanitizer's allocator hands out.
        # The test run's inputs, all of which pass, are its fixed seed's first 100, so that a
        # finding there is a change of the operator, not a rare case met by chance. Rare cases
        # are for the long runs (fuzz/run, bench/patterns_reference), which README.md's limits
        # describe.
        pattern_reference)
            fuzz_args=(-timeout=900 -rss_limit_mb=6144 -malloc_limit_mb=4096 -max_len=2048) ;;
        *) fuzz_args+=(-max_len=4096) ;;
    esac
    if [ -f "$root/fuzz/dict/$name.dict" ]; then
        fuzz_args+=("-dict=$root/fuzz/dict/$name.dict")
    fi
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
    export QT_QPA_PLATFORM=offscreen
}
