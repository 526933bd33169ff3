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
    set(failed "")
    foreach(step "x;${runtime};${member}" "d;${dir}/libasan.a;${member}" "rcs;${operators};${member}")
        execute_process(COMMAND ${CMAKE_AR} ${step} WORKING_DIRECTORY ${dir}
                        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT status EQUAL 0)
            string(APPEND failed "${CMAKE_AR} ${step}: ${output}")
            break()
        endif()
    endforeach()
    if(failed OR NOT EXISTS ${dir}/${member})
        file(REMOVE_RECURSE ${dir})
        message(STATUS "The sanitized programs load AddressSanitizer's runtime: its operators could not be set apart (${runtime}, ${member}) ${failed}")
        return()
    endif()
    add_link_options(-static-libasan -L${dir})
    set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES} ${operators}" PARENT_SCOPE)
endfunction()
