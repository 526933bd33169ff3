# The environment every test runs in, whether ctest runs all of them or `ctest -R NAME` one:
# windows offscreen, and the sanitizers' options (a report ends the test; the leak checker
# leaves alone what Qt and the system libraries keep for the life of the process).
# cmake/test_environment gives it to every test once all are registered.
# The sanitizer's allocator keeps the pages that it frees instead of handing them back to the
# system every few seconds (allocator_release_to_os_interval_ms=-1): each hand-back is a madvise
# that empties the translation buffers of every processor the process runs on, and the pages
# come back through page faults; in a virtual machine under load, those were a tenth of the
# processor time of the tests that copy and remove files (the launcher's). It checks nothing.
# The tests' own runtime folder (private to the user who configured the build, as Qt wants it):
# a session started with su or from cron has none, and Qt would fall back to one in /tmp, under
# which the leak checker of the image-saving tests fails at exit for an ordinary user.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/test-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(QRL_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:allocator_release_to_os_interval_ms=-1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")

# How long one entry of the tests may run before ctest ends it as hung, in seconds; every test
# gets it (cmake/test_environment), so that `ctest -R NAME` alone is held to what the whole run is.
# It is a guard against a hang and nothing else: no test compares a time, and the longest entry
# takes a few minutes on two processors that other work keeps busy, far below it. The waits
# inside the tests (tests/support/hang_guard.h) are longer still, so that a hang is ended here,
# with the entry's name.
set(QRL_TEST_HANG_SECONDS 3600)

# A command put before every test's own, with the entry's name as its first argument; empty, as
# the test command leaves it, it adds nothing. bench/test_command sets it (through the
# environment of the first configure) to a program that records each entry's processor time.
set(QRL_TEST_LAUNCHER "$ENV{QRL_TEST_LAUNCHER}" CACHE STRING
    "Command run before every test's own, given the test's name (bench/test_command sets it)")

# qrl_test_launcher(VAR NAME): VAR gets the words that go before the command of test NAME.
function(qrl_test_launcher var name)
    if(QRL_TEST_LAUNCHER)
        set(${var} ${QRL_TEST_LAUNCHER} ${name} PARENT_SCOPE)
    else()
        set(${var} "" PARENT_SCOPE)
    endif()
endfunction()

# qrl_discover_tests(TARGET [SEPARATE SUITE ...] [WHEN_TESTED])
# Registers the tests of the GoogleTest program TARGET with ctest, one entry per test suite
# (named as the suite, `ctest -R Suite` runs it), whose tests run in one process; the tests of a
# SEPARATE suite get an entry each ("Suite.Test"). The tests are listed when the program is
# built, or with WHEN_TESTED each time ctest runs (for programs whose tests come from files).
# Each entry runs in QRL_TEST_ENVIRONMENT, with QRL_TEST_HANG_SECONDS as its limit.
set(QRL_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QrlTestGroups.cmake)
function(qrl_discover_tests target)
    cmake_parse_arguments(D "WHEN_TESTED" "" "SEPARATE" ${ARGN})
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
    file(GENERATE OUTPUT ${base}_test_params.cmake CONTENT
"set(executable [==[$<TARGET_FILE:${target}>]==])
set(target ${target})
set(output [==[${base}_test_entries.cmake]==])
set(workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(environment [==[${QRL_TEST_ENVIRONMENT}]==])
set(timeout ${QRL_TEST_HANG_SECONDS})
set(separate [==[${D_SEPARATE}]==])
set(launcher [==[${QRL_TEST_LAUNCHER}]==])
")
    if(D_WHEN_TESTED)
        file(WRITE ${base}_test_include.cmake
"set(PARAMS [==[${base}_test_params.cmake]==])
include([==[${QRL_TEST_GROUPS_SCRIPT}]==])
include([==[${base}_test_entries.cmake]==])
")
    else()
        # Listed again whenever the program or the way entries are made changes.
        add_custom_command(OUTPUT ${base}_test_entries.cmake
            COMMAND ${CMAKE_COMMAND} -D PARAMS=${base}_test_params.cmake -P ${QRL_TEST_GROUPS_SCRIPT}
            DEPENDS ${target} ${QRL_TEST_GROUPS_SCRIPT} ${base}_test_params.cmake
            VERBATIM)
        add_custom_target(${target}_test_entries ALL DEPENDS ${base}_test_entries.cmake)
        # Until the program is built, one entry says so and fails.
        file(WRITE ${base}_test_include.cmake
"if(EXISTS [==[${base}_test_entries.cmake]==])
    include([==[${base}_test_entries.cmake]==])
else()
    add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
    endif()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_test_include.cmake)
endfunction()

# qrl_add_test(NAME SOURCES ... LIBS ... [SEPARATE SUITE ...])
# One GoogleTest executable, registered through qrl_discover_tests. Its main (tests/support)
# points HOME and XDG_CONFIG_HOME at a fresh temporary folder before anything runs, so no test
# sees the real settings or data.
function(qrl_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;SEPARATE" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE qrl_test_main ${T_LIBS} GTest::gtest)
    set(options)
    if(T_SEPARATE)
        list(APPEND options SEPARATE ${T_SEPARATE})
    endif()
    qrl_discover_tests(${name} ${options})
endfunction()

# A screenshot test: run as test `name` on a virtual X server when xvfb-run is there, either the
# program `name`_test from SOURCES (linked with LIBS and built with DEFINITIONS, the paths of the
# pictures it keeps), or the one test FILTER (Suite.Test) of a program PROGRAM that holds several
# such tests (qrl_add_screenshot_program), which is then compiled and linked once for all of them.
# DISPLAY is the first X display number to try (xvfb-run's -n), so that screenshot tests run in
# parallel do not race for one display.
# The X keyboard library hands strndup a buffer without a final NUL (which strndup allows): the
# strict string checks of the test command are left out for these programs.
# On a desktop machine Qt would reach for a session bus (which libdbus starts on the virtual
# display when none is named) and for the GL driver; both keep memory the leak checker reports,
# partly from modules unloaded before it runs, where no suppression can name them. The pictures
# need neither: no session bus, and raster painting without a GL integration.
# The X server keeps running when its last client goes (-noreset): a program whose tests each
# open and close their own connection would otherwise meet the server in the middle of its
# reset and fail to connect.
find_program(XVFB_RUN xvfb-run)
function(qrl_add_screenshot_program name)
    cmake_parse_arguments(S "" "" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
    add_executable(${name} ${S_SOURCES})
    target_link_libraries(${name} PRIVATE ${S_LIBS})
    target_compile_definitions(${name} PRIVATE ${S_DEFINITIONS})
endfunction()

function(qrl_add_screenshot_test name)
    cmake_parse_arguments(S "" "DISPLAY;PROGRAM;FILTER" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
    if(S_PROGRAM)
        set(program ${S_PROGRAM})
        set(arguments --gtest_filter=${S_FILTER})
    else()
        set(program ${name}_test)
        set(arguments)
        qrl_add_screenshot_program(${program} SOURCES ${S_SOURCES} LIBS ${S_LIBS} DEFINITIONS ${S_DEFINITIONS})
    endif()
    if(XVFB_RUN)
        set(display -a)
        if(S_DISPLAY)
            list(APPEND display -n ${S_DISPLAY})
        endif()
        qrl_test_launcher(launch ${name})
        add_test(NAME ${name}
            COMMAND ${launch} ${XVFB_RUN} ${display} -s "-screen 0 1280x1024x24 -noreset" $<TARGET_FILE:${program}> ${arguments})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT
            "${QRL_TEST_ENVIRONMENT};QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:allocator_release_to_os_interval_ms=-1;DBUS_SESSION_BUS_ADDRESS=disabled:;QT_XCB_GL_INTEGRATION=none")
        set_property(GLOBAL APPEND PROPERTY QRL_TESTS_WITH_OWN_ENVIRONMENT ${name})
        if(S_PROGRAM)
            # A filter that names no test runs none and would pass.
            set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "PASSED  \\] 0 tests")
        endif()
    endif()
endfunction()
