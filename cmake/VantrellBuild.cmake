# Project-wide compile settings: warnings are errors, optional sanitizers, test registration.

if(VANTRELL_SANITIZE AND VANTRELL_TSAN)
    message(FATAL_ERROR "VANTRELL_SANITIZE and VANTRELL_TSAN cannot share one tree")
endif()

# A compiler cache pays off whenever the same tree is built again; it is used when installed.
find_program(VANTRELL_CCACHE ccache)
if(VANTRELL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${VANTRELL_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VANTRELL_CCACHE})
endif()

# LLVM's linker links the test programs in a fraction of the time GNU ld takes over their debug
# information; used when installed.
find_program(VANTRELL_LLD ld.lld)
if(VANTRELL_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_link_options(-fuse-ld=lld)
endif()

if(VANTRELL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # g++ 12 reports false maybe-uninitialized warnings inside the standard library under ASan.
    add_compile_options(-Wno-maybe-uninitialized)
endif()

if(VANTRELL_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# The sanitizer trees exist to run the tests: -O1 keeps the instrumented code fast enough and line
# tables are all a sanitizer report needs, at a fraction of the compile time of -O2 with full
# debug information.
if(VANTRELL_SANITIZE OR VANTRELL_TSAN)
    add_compile_options(-O1 -g1)
endif()

# The sanitizer trees also compile each target's sources in batches of eight (unity builds): most of
# a source's compile time goes to the headers it shares with its neighbours, so a batch costs little
# more than one source. Names in anonymous namespaces must therefore differ across a target's files.
# The normal tree compiles each source alone, which keeps every file's own includes honest. GCC takes
# a batched source for a header and then warns about each test fixture in an anonymous namespace.
if((VANTRELL_SANITIZE OR VANTRELL_TSAN) AND NOT DEFINED CMAKE_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    add_compile_options(-Wno-subobject-linkage)
endif()

# Benchmarks measure the normal build; the sanitizer trees leave them out, and so does a tree built
# without tests (a packager's), whose programs are the gateway's own.
set(VANTRELL_BENCHMARKS ON)
if(VANTRELL_SANITIZE OR VANTRELL_TSAN OR NOT VANTRELL_BUILD_TESTS)
    set(VANTRELL_BENCHMARKS OFF)
endif()

# g++ 12 reports false -Wrestrict warnings inside std::string at -O3 (Release), GCC bug 105651.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
endif()

# Warnings are errors in our own trees (scripts/build.sh turns this on); a packager's plain configure
# with another compiler or build type must still build.
function(vantrell_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(VANTRELL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# vantrell_test(name SOURCES ... LIBS ... [NO_THREADS]): one GoogleTest executable, registered with CTest.
#
# Which tree builds and runs a test program:
#   - a window test program (one that links Qt6::Test) carries the label "widgets" and is built in the
#     normal tree only: the sanitizers' reports about the uninstrumented Qt libraries are Qt's own;
#   - NO_THREADS marks a program none of whose tests start a thread; the thread-sanitizer tree, which
#     is there for the tests that do, leaves it out;
#   - every other program is built and run in all three trees.
# Test code itself is compiled without optimisation: it is mostly one-off set-up code whose optimising
# costs more time than it saves, while the code under test keeps the tree's own settings.
function(vantrell_test name)
    if(NOT VANTRELL_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "NO_THREADS" "" "SOURCES;LIBS" ${ARGN})
    set(window_test OFF)
    if("Qt6::Test" IN_LIST ARG_LIBS)
        set(window_test ON)
    endif()
    set(skipped OFF)
    if(window_test AND (VANTRELL_SANITIZE OR VANTRELL_TSAN))
        set(skipped ON)
    elseif(ARG_NO_THREADS AND VANTRELL_TSAN)
        set(skipped ON)
    endif()
    if(skipped)
        # Still defined, so that a module's own settings for it apply, but neither built nor run here.
        add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantrell_test_support GTest::gtest GTest::gtest_main)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantrell_test_support GTest::gtest GTest::gtest_main)
    target_compile_options(${name} PRIVATE -O0)
    vantrell_warnings(${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(labels "")
    if(window_test)
        set(labels widgets)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS "${labels}")
endfunction()

# vantrell_split_window_tests(WINDOW OTHER sources...): the test sources that drive windows (they
# include <QTest>, <QApplication> or the window test support) go to WINDOW, the rest to OTHER, so that
# model tests run in every tree.
function(vantrell_split_window_tests window_out other_out)
    set(window "")
    set(other "")
    foreach(source ${ARGN})
        file(STRINGS ${source} qtest_includes REGEX "^#include [<\"](QTest|QApplication|host/gui/gui_test_support\\.h)[>\"]")
        if(qtest_includes)
            list(APPEND window ${source})
        else()
            list(APPEND other ${source})
        endif()
    endforeach()
    set(${window_out} ${window} PARENT_SCOPE)
    set(${other_out} ${other} PARENT_SCOPE)
endfunction()

# Sources of a folder, tests and fuzz targets left out.
function(vantrell_sources out dir)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(FILTER all EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
    set(${out} ${all} PARENT_SCOPE)
endfunction()

function(vantrell_test_sources out dir)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    set(${out} ${all} PARENT_SCOPE)
endfunction()
