# Sourced by fuzz/run and fuzz/check: how each target runs.
# fuzz_target_options ROOT NAME sets
#   fuzz_args   the libFuzzer options of target NAME (the largest input worth trying, the
#               dictionary when there is one, memory limits, the leak check);
#   fuzz_asan   its ASAN_OPTIONS;
# and exports the UBSan, LeakSanitizer and Qt settings that every target runs with.
fuzz_target_options() {
    local root=$1 name=$2
    fuzz_asan="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    fuzz_args=(-timeout=10 -rss_limit_mb=6144 -malloc_limit_mb=4096)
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
            fuzz_args=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=8300
                       -detect_leaks=0 -entropic_scale_per_exec_time=1) ;;
        # The generator reads about a thousand choices. Where QRegExp's time binds, the match
        # operator may take a second's steps, which the unoptimized sanitized build takes a
        # minute or more for on a busy machine; nothing here can run away (the operator's steps
        # are bounded, QRegExp runs in a child with a limit on its processor time).
        pattern_reference) fuzz_args=(-timeout=900 -rss_limit_mb=6144 -malloc_limit_mb=4096 -max_len=2048) ;;
        *) fuzz_args+=(-max_len=4096) ;;
    esac
    if [ -f "$root/fuzz/dict/$name.dict" ]; then
        fuzz_args+=("-dict=$root/fuzz/dict/$name.dict")
    fi
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
    export QT_QPA_PLATFORM=offscreen
}
