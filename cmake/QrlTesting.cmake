# qrl_add_test(NAME SOURCES ... LIBS ...)
# One GoogleTest executable. Its main (tests/support) points HOME and XDG_CONFIG_HOME at a
# fresh temporary folder before anything runs, so no test sees the real settings or data.
function(qrl_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE qrl_test_main ${T_LIBS} GTest::gtest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
