#pragma once

#include <cstdio>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QRL_LEAK_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRL_LEAK_CHECK_AT_END 1
#endif
#endif
#ifdef QRL_LEAK_CHECK_AT_END
#include <sanitizer/lsan_interface.h>
#endif

// The way out's reserve: a small block taken at the start (start_engine_services) and given back
// by the program's new-handler (array_new.cpp) when a block can't be had once the way out has
// begun (begin_way_out: the last command served, the host's own shutdown about to run). The
// teardown of the window's widgets and of the application object asks for blocks inside
// destructors of Qt's, where a failure can't be caught and ends the process through
// std::terminate; what it asks for is small, and it gives back far more as it goes.
void keep_way_out_reserve() noexcept;
void begin_way_out() noexcept;

// Ends the process with `status` once a host's own shutdown is done (its window or console gone,
// the engine stopped, the settings written): the standard streams are flushed, the leak checker
// of a sanitized build looks, and the process goes without the static teardown of the C++
// runtime and of Qt. That teardown asks for memory (the first of Qt's text codecs to go takes a
// new block for the emptied table of codecs), and a destructor that can't have it ends the
// process through std::terminate with the script's status lost; what it would give back, the
// system takes back with the process.
[[noreturn]] inline void end_process(int status) noexcept
{
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef QRL_LEAK_CHECK_AT_END
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}
