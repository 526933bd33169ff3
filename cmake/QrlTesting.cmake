# The environment every test runs in, whether ctest runs all of them or `ctest -R NAME` one:
# windows offscreen, and the sanitizers' options (a report ends the test; the leak checker
# leaves alone what Qt and the system libraries keep for the life of the process).
# cmake/test_environment gives it to every test once all are registered.
# The tests' own runtime folder (private to the user who configured the build, as Qt wants it):
# a session started with su or from cron has none, and Qt would fall back to one in /tmp, under
# which the leak checker of the image-saving tests fails at exit for an ordinary user.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/test-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(QRL_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")

# qrl_discover_tests(TARGET [TIMEOUT SECONDS] [SEPARATE SUITE ...] [WHEN_TESTED])
# Registers the tests of the GoogleTest program TARGET with ctest, one entry per test suite
# (named as the suite, `ctest -R Suite` runs it), whose tests run in one process; the tests of a
# SEPARATE suite get an entry each ("Suite.Test"). The tests are listed when the program is
# built, or with WHEN_TESTED each time ctest runs (for programs whose tests come from files).
# TIMEOUT is the limit of one test (default 300 s, that of the test command); an entry may take
# it for each of its tests. Each entry runs in QRL_TEST_ENVIRONMENT.
set(QRL_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QrlTestGroups.cmake)
function(qrl_discover_tests target)
    cmake_parse_arguments(D "WHEN_TESTED" "TIMEOUT" "SEPARATE" ${ARGN})
    if(NOT D_TIMEOUT)
        set(D_TIMEOUT 300)
    endif()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
    file(GENERATE OUTPUT ${base}_test_params.cmake CONTENT
"set(executable [==[$<TARGET_FILE:${target}>]==])
set(target ${target})
set(output [==[${base}_test_entries.cmake]==])
set(workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(environment [==[${QRL_TEST_ENVIRONMENT}]==])
set(timeout ${D_TIMEOUT})
set(separate [==[${D_SEPARATE}]==])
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

# qrl_add_test(NAME SOURCES ... LIBS ... [TIMEOUT SECONDS] [SEPARATE SUITE ...])
# One GoogleTest executable, registered through qrl_discover_tests. Its main (tests/support)
# points HOME and XDG_CONFIG_HOME at a fresh temporary folder before anything runs, so no test
# sees the real settings or data. TIMEOUT replaces the test command's limit for each test of it,
# for tests that run many programs or updates one after another and may take minutes on a busy
# machine.
function(qrl_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;SEPARATE" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE qrl_test_main ${T_LIBS} GTest::gtest)
    set(options)
    if(T_TIMEOUT)
        list(APPEND options TIMEOUT ${T_TIMEOUT})
    endif()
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
        add_test(NAME ${name}
            COMMAND ${XVFB_RUN} ${display} -s "-screen 0 1280x1024x24 -noreset" $<TARGET_FILE:${program}> ${arguments})
        set_tests_properties(${name} PROPERTIES TIMEOUT 120 ENVIRONMENT
            "${QRL_TEST_ENVIRONMENT};QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1;DBUS_SESSION_BUS_ADDRESS=disabled:;QT_XCB_GL_INTEGRATION=none")
        set_property(GLOBAL APPEND PROPERTY QRL_TESTS_WITH_OWN_ENVIRONMENT ${name})
        if(S_PROGRAM)
            # A filter that names no test runs none and would pass.
            set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "PASSED  \\] 0 tests")
        endif()
    endif()
endfunction()
