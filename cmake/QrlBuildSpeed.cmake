# Build speed: the linker, huge pages for the compilers, precompiled headers and unity batches.
#
# The linker: lld where it is installed (the test command installs it beside clang), else gold,
# which comes with binutils; both are several times faster than the default one on our
# executables (qrl with debug information: 10 s of processor time with ld.bfd, 5 s with gold,
# 3 s with lld), and the test build links some seventy executables. QRL_LINKER names one
# (lld, gold, bfd, mold) or "default" for the compiler's own choice.
#
# Precompiled headers (QRL_PCH, off by default): each target would start from a precompiled
# header of the Qt, standard and GoogleTest headers that fits its Qt modules, made once per kind
# of target rather than once per target: GCC accepts a precompiled header only from a compile
# with the same options and the same definition of every macro that the header uses
# (QT_WIDGETS_LIB changes what <QTest> brings in, GTEST_HAS_PTHREAD what gtest.h does), so one
# small donor target per set of Qt modules (with or without GoogleTest) makes it, with exactly
# the definitions its users get, and every target of that set reuses it. Measured side by side
# they cost more than they save: each header is 120-200 MB, which every compile then loads,
# and a file of ours compiled with one took as long or longer in processor time (a built-in
# family 16 s against 10 s, a window file 11 s against 11 s, the largest window test 41 s
# against 37 s), while the nine donors add some 20 s of processor time each to a clean build
# and stand before every compile of their kind. Only headers from outside the project go in: a
# precompiled header of our own headers would rebuild every file of a target whenever one of
# them changes.
#
# QRL_UNITY (on by default) compiles a target's sources in batches of QRL_UNITY_BATCH files (the
# tests' in batches of QRL_UNITY_TEST_BATCH): most of a file's compile is parsing the Qt, standard
# and GoogleTest headers, which a batch parses once. The files whose own code is heavy (the
# interpreter, the main window, the matrix kernels) stay alone, so that touching one of them
# recompiles only it, and so do generated sources. In a batch the files share one translation unit: a name in an
# anonymous namespace must be unique within its target, and a file that forgets an include
# still builds when a file before it in its batch has it (a build with QRL_UNITY=OFF shows it).

set(QRL_LINKER auto CACHE STRING "Linker: auto (lld, else gold), lld, gold, bfd, mold or default")
if(QRL_LINKER STREQUAL "auto")
    include(CheckLinkerFlag)
    foreach(linker lld gold)
        check_linker_flag(CXX -fuse-ld=${linker} QRL_HAS_LINKER_${linker})
        if(QRL_HAS_LINKER_${linker})
            add_link_options(-fuse-ld=${linker})
            break()
        endif()
    endforeach()
elseif(NOT QRL_LINKER STREQUAL "default")
    add_link_options(-fuse-ld=${QRL_LINKER})
endif()

# Huge pages for the compilers' heap (QRL_COMPILER_HUGE_PAGES, on by default on Linux). A compile
# touches some 300 MB of fresh memory a file; where a page fault is dear, as in a virtual machine
# that keeps the guest's page tables in software (12 us a fault on the development machine), those
# 75,000 faults were a fifth of a compile's processor time. The compilers run through a launcher
# (<build>/huge_pages/compile) that loads cmake/huge_pages.c into them, which marks each block of
# a megabyte or more they map for huge pages, and sets glibc's glibc.malloc.hugetlb=1, which does
# the same for their malloc: a window file compiled in 2.8 s instead of 4.9 s, and the test build
# took 121 s instead of 146 s (936 s of processor time instead of 1,124). The objects are the same
# byte for byte. The linker and moc run as they are: linking took no less time. Debian's
# libhugetlbfs can't do this: it backs only malloc's heap, through a hook that glibc no longer
# has, and GCC's collected heap doesn't come from malloc.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    option(QRL_COMPILER_HUGE_PAGES "Compile with huge pages for the compilers' heap" ON)
else()
    option(QRL_COMPILER_HUGE_PAGES "Compile with huge pages for the compilers' heap" OFF)
endif()
# The launchers given on the command line (ccache, say); the clang build of the fuzz targets
# gets these and puts its own huge page launcher before them.
set(QRL_GIVEN_C_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")
set(QRL_GIVEN_CXX_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
# Sets QRL_HUGE_PAGES_LIBRARY, QRL_HUGE_PAGES_LAUNCHER and the compiler launchers in the caller's
# scope where the library builds; its own names stay inside.
function(qrl_set_up_compiler_huge_pages)
    include(${PROJECT_SOURCE_DIR}/cmake/huge_pages_launcher.cmake)
    set(source ${PROJECT_SOURCE_DIR}/cmake/huge_pages.c)
    set(dir ${CMAKE_BINARY_DIR}/huge_pages)
    set(library ${dir}/libqrl_huge_pages.so)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    if(library MATCHES "[ :]") # LD_PRELOAD splits its list at spaces and colons
        message(STATUS "The compilers run without huge pages: the build folder's path has a space or a colon")
        return()
    endif()
    file(MAKE_DIRECTORY ${dir})
    if(NOT EXISTS ${library} OR ${source} IS_NEWER_THAN ${library})
        execute_process(COMMAND ${CMAKE_C_COMPILER} -O2 -Wall -Wextra -Werror -shared -fPIC -o ${library} ${source} -ldl
                        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT status EQUAL 0)
            file(REMOVE ${library})
            message(WARNING "The compilers run without huge pages: cmake/huge_pages.c did not build:\n${output}")
            return()
        endif()
    endif()
    set(launcher ${dir}/compile)
    qrl_write_huge_pages_launcher(${launcher} ${library})
    set(QRL_HUGE_PAGES_LIBRARY ${library} PARENT_SCOPE)
    set(QRL_HUGE_PAGES_LAUNCHER ${launcher} PARENT_SCOPE)
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher} ${QRL_GIVEN_C_COMPILER_LAUNCHER} PARENT_SCOPE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} ${QRL_GIVEN_CXX_COMPILER_LAUNCHER} PARENT_SCOPE)
endfunction()
if(QRL_COMPILER_HUGE_PAGES)
    qrl_set_up_compiler_huge_pages()
endif()

option(QRL_PCH "Precompiled headers for the Qt, standard and GoogleTest headers" OFF)
option(QRL_UNITY "Compile each target's sources in unity batches" ON)
set(QRL_UNITY_BATCH 4 CACHE STRING "Source files per unity batch of the libraries and programs")
set(QRL_UNITY_TEST_BATCH 8 CACHE STRING "Source files per unity batch of the test programs")

if(QRL_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QRL_UNITY_BATCH})
    # GCC warns of a class that has a member of a type from an anonymous namespace when the
    # class is defined outside the main file, which in a batch is every file of ours.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
endif()

# Files that stay out of the unity batches. The first ones because their own code takes most
# of their time, so that touching one of them recompiles only it; the tests after them because
# each is a scenario with a dozen helpers of its own whose names its neighbours use too (run_console,
# Outcome, Place, native, ...).
set(QRL_UNITY_ALONE
    engine/interpreter.cpp
    gui/main_window/main_window.cpp
    operators/matrix_kernels.cpp
    tests/workspace/file_places_test.cpp
    tests/workspace/writer_permissions_test.cpp)

# Called once all targets exist (source properties belong to the folder of their target): the
# files above, and every generated source (the scanner and the grammar, whose macros are their
# own), stay alone; the tests get their own batch size.
function(qrl_keep_heavy_files_alone)
    if(NOT QRL_UNITY)
        return()
    endif()
    set(alone)
    foreach(file IN LISTS QRL_UNITY_ALONE)
        list(APPEND alone ${PROJECT_SOURCE_DIR}/${file})
    endforeach()
    qrl_set_unity_batches(${PROJECT_SOURCE_DIR} "${alone}")
endfunction()

# The test programs' batches: their files spend most of their time parsing the GoogleTest and
# Qt headers, which a batch parses once.
function(qrl_set_unity_batches dir alone)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/tests/" in_tests)
        if(in_tests EQUAL 0)
            set_property(TARGET ${target} PROPERTY UNITY_BUILD_BATCH_SIZE ${QRL_UNITY_TEST_BATCH})
        endif()
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
            get_source_file_property(generated ${path} DIRECTORY ${dir} GENERATED)
            if(generated OR path IN_LIST alone)
                set_source_files_properties(${path} DIRECTORY ${dir}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        qrl_set_unity_batches(${subdir} "${alone}")
    endforeach()
endfunction()

set(QRL_PCH_STD
    <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <limits> <map> <memory> <mutex> <new> <string> <thread> <utility> <vector>
    <fcntl.h> <sys/stat.h> <unistd.h>)
set(QRL_PCH_Core
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QIODevice>
    <QList> <QMutex> <QObject> <QSet> <QSettings> <QString> <QStringList> <QTextStream>
    <QThread> <QTimer> <QVector>)
set(QRL_PCH_Gui <QColor> <QFont> <QImage> <QKeyEvent> <QPainter> <QPixmap>)
set(QRL_PCH_Widgets
    <QAction> <QApplication> <QBoxLayout> <QDialog> <QLabel> <QLineEdit> <QMenu> <QPushButton>
    <QWidget>)
set(QRL_PCH_PrintSupport <QPrinter>)
set(QRL_PCH_Test <QSignalSpy> <QTemporaryDir> <QTest>)
set(QRL_PCH_GTest <gtest/gtest.h>)

# The targets (names) that `target` links, directly or through the libraries it links.
function(qrl_linked_closure target out)
    set(seen)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(type ${current} TYPE)
        set(links)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            # $<TARGET_NAME_IF_EXISTS:x> and $<LINK_ONLY:x> name x.
            string(REGEX REPLACE "^\\$<(TARGET_NAME_IF_EXISTS|LINK_ONLY):(.*)>$" "\\2" link "${link}")
            if(TARGET ${link})
                list(APPEND queue ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The donor of the precompiled header for one set of Qt modules (and GoogleTest or not).
function(qrl_pch_donor modules gtest out)
    string(JOIN "_" key ${modules})
    set(libraries)
    set(headers ${QRL_PCH_STD})
    foreach(module IN LISTS modules)
        list(APPEND libraries Qt5::${module})
        list(APPEND headers ${QRL_PCH_${module}})
    endforeach()
    if(gtest)
        string(APPEND key "_gtest")
        list(APPEND libraries GTest::gtest)
        list(APPEND headers ${QRL_PCH_GTest})
    endif()
    set(donor qrl_pch_${key})
    if(NOT TARGET ${donor})
        set(source ${CMAKE_BINARY_DIR}/qrl_pch/${key}.cpp)
        if(NOT EXISTS ${source})
            file(WRITE ${source} "// Makes the precompiled header that the targets of one kind share.\n")
        endif()
        add_library(${donor} OBJECT ${source})
        target_link_libraries(${donor} PRIVATE ${libraries})
        target_precompile_headers(${donor} PRIVATE ${headers})
        set_target_properties(${donor} PROPERTIES UNITY_BUILD OFF)
    endif()
    set(${out} ${donor} PARENT_SCOPE)
endfunction()

function(qrl_precompile_headers_for target)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        return()
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(imported OR own OR reuse OR target MATCHES "^qrl_pch_")
        return()
    endif()
    qrl_linked_closure(${target} closure)
    set(modules)
    foreach(module Core Gui Widgets PrintSupport Test)
        if(Qt5::${module} IN_LIST closure)
            list(APPEND modules ${module})
        endif()
    endforeach()
    if(NOT modules)
        return()
    endif()
    set(gtest OFF)
    if(GTest::gtest IN_LIST closure)
        set(gtest ON)
    endif()
    qrl_pch_donor("${modules}" ${gtest} donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# Gives every target below `dir` its precompiled header; called once all targets exist.
function(qrl_precompile_headers dir)
    if(NOT QRL_PCH)
        return()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        qrl_precompile_headers_for(${target})
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        qrl_precompile_headers(${subdir})
    endforeach()
endfunction()
