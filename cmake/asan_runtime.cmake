# AddressSanitizer's runtime linked into each sanitized program built with GCC (-static-libasan),
# as the UBSan runtime is.
#
# Loaded as a library, the runtime reaches its own thread-local data through __tls_get_addr, which
# it intercepts as well: every call of a function with a frame on the fake stack (use after return
# is detected) paid two calls and the interceptor's bookkeeping of the thread's dynamic TLS. In the
# pattern matcher's deep searches that was a tenth of the time. Linked into the program, the same
# data sit at a fixed offset from the thread pointer.
#
# GCC links the whole static runtime ahead of the program's objects, and the runtime's operators new
# and delete are weak, as are the program's array operators (core/array_new.cpp) and the nothrow
# operator new of the tests' refusing heap (tests/support/refused_block.cpp): of two weak
# definitions the first one wins, so the runtime's would replace ours, where the shared runtime
# gives way to the program's definitions. The build therefore links a copy of the runtime without
# its operators (found first through -L) and the operators as an archive of their own after every
# other library (CMAKE_CXX_STANDARD_LIBRARIES), from which a program takes only the operators it
# does not define itself: the same operators as with the shared runtime.
#
# Where the static runtime or its operators' member can't be found, the programs keep the shared
# runtime. Sets CMAKE_CXX_STANDARD_LIBRARIES in the caller's scope.
#
# Linked in, the runtime also takes the hooks of cmake/asan_runtime_hooks.c (its heap on huge
# pages, the compiler's records of UBSan's checks left unregistered), through the linker's --wrap
# of the three runtime functions they stand before, where the runtime has them and the hooks
# build (x86_64 Linux); they sit in an archive of their own after the operators'. Sets
# QRL_ASAN_HOOKS in the caller's scope where they are in; -DQRL_ASAN_RUNTIME_HOOKS=OFF leaves them
# out.
option(QRL_ASAN_RUNTIME_HOOKS "Hooks on the linked-in ASan runtime: heap on huge pages, UBSan's records unregistered" ON)
function(qrl_link_asan_runtime_statically)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.a
                    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime}" OR NOT EXISTS "${runtime}")
        message(STATUS "The sanitized programs load AddressSanitizer's runtime: no libasan.a")
        return()
    endif()
    set(member asan_new_delete.o)
    set(dir ${CMAKE_BINARY_DIR}/asan_runtime)
    set(operators ${dir}/libqrl_asan_operators.a)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    # A new runtime (a GCC update) configures the build again.
    configure_file(${runtime} ${dir}/libasan.a COPYONLY)
    qrl_run_in_turn(${dir} failed "${CMAKE_AR};x;${runtime};${member}" "${CMAKE_AR};d;${dir}/libasan.a;${member}"
                    "${CMAKE_AR};rcs;${operators};${member}")
    if(failed OR NOT EXISTS ${dir}/${member})
        file(REMOVE_RECURSE ${dir})
        message(STATUS "The sanitized programs load AddressSanitizer's runtime: its operators could not be set apart (${runtime}, ${member}) ${failed}")
        return()
    endif()
    add_link_options(-static-libasan -L${dir})
    set(hooks "")
    if(QRL_ASAN_RUNTIME_HOOKS)
        qrl_build_asan_runtime_hooks(${runtime} ${dir} hooks)
    endif()
    if(hooks)
        add_link_options(-Wl,--wrap=_ZN11__sanitizer13internal_mmapEPvmiiiy -Wl,--wrap=__asan_register_globals
                         -Wl,--wrap=__asan_unregister_globals)
        set(QRL_ASAN_HOOKS ON PARENT_SCOPE)
    endif()
    set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES} ${operators} ${hooks}" PARENT_SCOPE)
endfunction()

# Builds the runtime hooks into `dir` and sets `result` to their archive, or to nothing where the
# runtime `runtime` lacks one of the functions they wrap or they don't build.
function(qrl_build_asan_runtime_hooks runtime dir result)
    set(${result} "" PARENT_SCOPE)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        return()
    endif()
    execute_process(COMMAND ${CMAKE_NM} --defined-only ${runtime}
                    RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_QUIET)
    foreach(symbol _ZN11__sanitizer13internal_mmapEPvmiiiy __asan_register_globals __asan_unregister_globals)
        if(NOT status EQUAL 0 OR NOT symbols MATCHES " T ${symbol}\n")
            message(STATUS "The sanitized programs run without the runtime hooks: ${runtime} has no ${symbol}")
            return()
        endif()
    endforeach()
    set(source ${PROJECT_SOURCE_DIR}/cmake/asan_runtime_hooks.c)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    # The archive's name changes with its source, and with it the programs' link lines, which
    # ninja then runs again: it does not follow a library given on those lines.
    file(MD5 ${source} digest)
    string(SUBSTRING ${digest} 0 12 digest)
    set(archive ${dir}/libqrl_asan_hooks-${digest}.a)
    qrl_run_in_turn(${dir} failed
                    "${CMAKE_C_COMPILER};-O2;-Wall;-Wextra;-Werror;-fno-sanitize=all;-c;${source};-o;asan_runtime_hooks.o"
                    "${CMAKE_AR};rcs;${archive};asan_runtime_hooks.o")
    if(failed)
        message(WARNING "The sanitized programs run without the runtime hooks: cmake/asan_runtime_hooks.c did not build:\n${failed}")
        return()
    endif()
    set(${result} ${archive} PARENT_SCOPE)
endfunction()

# Runs the commands given after `failed` (each a list) in `dir`, one after the other, up to the
# first that fails; sets `failed` to that command and its output, or to nothing.
function(qrl_run_in_turn dir failed)
    set(${failed} "" PARENT_SCOPE)
    # ARGN would run the commands together: ARGV<n> keeps each one whole.
    math(EXPR last "${ARGC} - 1")
    foreach(n RANGE 2 ${last})
        set(step "${ARGV${n}}")
        execute_process(COMMAND ${step} WORKING_DIRECTORY ${dir}
                        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT status EQUAL 0)
            set(${failed} "${step}: ${output}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()
