# The test build also builds every fuzz target with clang and libFuzzer (in <build>/fuzz-clang,
# with ASan and UBSan as fuzz/run builds them, but unoptimized with line tables only, and with
# precompiled headers, which clang loads only as far as a file uses them) and runs each from its
# corpus for a fixed number of inputs as the test fuzz_run_<name> (fuzz/check): a target that no
# longer builds fails the build, one that finds something fails its test with the input in the
# log. Unoptimized, the sanitized build takes a fifth of the processor time (the interpreter
# alone 6 s against 88 s at -O1), and each target still runs its whole corpus and mutations of
# it; fuzz/run builds its campaigns optimized, where inputs run faster.
# The clang build runs beside the main one; it is set up here, before every other target,
# because ninja starts the steps that are ready in the order the build names them: set up last,
# it started when the main build was nearly done and ran alone for the build's last 70 s.
if(QRL_TESTS AND NOT QRL_FUZZ)
    find_program(QRL_CLANG clang)
    find_program(QRL_CLANGXX clang++)
    if(QRL_CLANG AND QRL_CLANGXX)
        set(default ON)
    else()
        set(default OFF)
    endif()
    option(QRL_FUZZ_CHECK "Build the fuzz targets with clang and run each briefly as a test" ${default})
endif()
set(QRL_FUZZ_CLANG_DIR ${CMAKE_BINARY_DIR}/fuzz-clang)
if(QRL_TESTS AND NOT QRL_FUZZ AND QRL_FUZZ_CHECK)
    if(NOT QRL_CLANG OR NOT QRL_CLANGXX)
        message(FATAL_ERROR "QRL_FUZZ_CHECK needs clang and libclang-rt-14-dev (scripts/setup.sh installs them)")
    endif()
    include(ExternalProject)
    include(ProcessorCount)
    # Half the processors: the main build keeps the others busy, and more jobs than processors
    # only cost more processor time each.
    ProcessorCount(processors)
    math(EXPR processors "${processors} / 2")
    if(processors LESS 2)
        set(processors 2)
    endif()
    set(flags "-fsanitize=fuzzer-no-link")
    ExternalProject_Add(fuzz_clang_build
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${QRL_FUZZ_CLANG_DIR}
        STAMP_DIR ${CMAKE_BINARY_DIR}/fuzz/fuzz_clang_build-stamp
        TMP_DIR ${CMAKE_BINARY_DIR}/fuzz/fuzz_clang_build-tmp
        CMAKE_GENERATOR Ninja
        CMAKE_ARGS
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only -DNDEBUG"
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only -DNDEBUG"
            -DCMAKE_C_COMPILER=${QRL_CLANG} -DCMAKE_CXX_COMPILER=${QRL_CLANGXX}
            -DCMAKE_C_FLAGS=${flags} -DCMAKE_CXX_FLAGS=${flags}
            -DCMAKE_C_COMPILER_LAUNCHER=${QRL_GIVEN_C_COMPILER_LAUNCHER}
            -DCMAKE_CXX_COMPILER_LAUNCHER=${QRL_GIVEN_CXX_COMPILER_LAUNCHER}
            -DQRL_COMPILER_HUGE_PAGES=${QRL_COMPILER_HUGE_PAGES}
            -DQRL_FUZZ=ON -DQRL_SANITIZE=ON -DQRL_TESTS=OFF
            -DQRL_PCH=ON -DQRL_UNITY=${QRL_UNITY}
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${QRL_FUZZ_CLANG_DIR} -j ${processors} --target qrl_fuzz_targets
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)
endif()
