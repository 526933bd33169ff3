# Script (cmake -P, or included by ctest): lists the tests of one GoogleTest executable and
# writes the ctest entries that run them, one entry per test suite. A suite's tests run in one
# process, one after another; each process of a sanitized test program costs about a tenth of a
# second of start and leak check, half a second to a second for a window test, which a run of
# each test in its own process paid some 1,300 times.
#
# PARAMS names a file (written by qrl_discover_tests) that sets
#   executable   the test program
#   target       its target's name
#   output       the file to write the entries to
#   workdir      the working directory of the tests
#   environment  their environment (a list)
#   timeout      the limit of an entry, in seconds (a guard against a hang)
#   separate     suites whose tests each run in their own process (long tests, which a suite of
#                them would chain into one long entry that the run waits for at its end)
#   launcher     the command put before each entry's own, given the entry's name (or empty)
cmake_minimum_required(VERSION 3.16)
include(${PARAMS})

if(NOT EXISTS ${executable})
    # Not built (yet): one entry that says so and fails.
    file(WRITE ${output} "add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n")
    return()
endif()
# Bounded as a test is: only a hang meets the limit, however busy the machine.
execute_process(COMMAND ${executable} --gtest_list_tests
    WORKING_DIRECTORY ${workdir}
    TIMEOUT ${timeout}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${executable} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# The listing: a suite's line "Suite." (a parameterized one "Prefix/Suite."), then one line a
# test, indented by two spaces; either may end in a comment "  # ..." naming the parameter.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
        set(suite ${CMAKE_MATCH_1})
        list(APPEND suites ${suite})
        set(tests_${suite})
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
        list(APPEND tests_${suite} ${CMAKE_MATCH_1})
    endif()
endforeach()

set(bracketed_environment "[==[${environment}]==]")
set(text "")
# No COST: ctest orders the entries by the times it measured (a fresh build folder gets
# tests/test_costs.txt from scripts/test.sh), which a COST property would override for good.
set(launch "")
foreach(word IN LISTS launcher)
    string(APPEND launch "[==[${word}]==] ")
endforeach()
macro(add_entry name filter)
    set(launch_entry "")
    if(launch)
        set(launch_entry "${launch}[==[${name}]==] ")
    endif()
    string(APPEND text
        "add_test([==[${name}]==] ${launch_entry}[==[${executable}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]"
        " ENVIRONMENT ${bracketed_environment} TIMEOUT ${timeout}"
        " LABELS [==[${target}]==])\n")
endmacro()
foreach(suite IN LISTS suites)
    list(LENGTH tests_${suite} count)
    if(count EQUAL 0)
        continue()
    endif()
    if(suite IN_LIST separate)
        foreach(test IN LISTS tests_${suite})
            add_entry(${suite}.${test} ${suite}.${test})
        endforeach()
    else()
        add_entry(${suite} ${suite}.*)
    endif()
endforeach()
file(WRITE ${output} "${text}")
