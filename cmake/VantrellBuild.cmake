# Project-wide compile settings: warnings are errors, optional sanitizers, test registration.

if(VANTRELL_SANITIZE AND VANTRELL_TSAN)
    message(FATAL_ERROR "VANTRELL_SANITIZE and VANTRELL_TSAN cannot share one tree")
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

# vantrell_test(name SOURCES ... LIBS ...): one GoogleTest executable, registered with CTest.
function(vantrell_test name)
    if(NOT VANTRELL_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    # The thread-sanitizer tree leaves the window tests out (see below): it need not build them.
    if(VANTRELL_TSAN AND "Qt6::Test" IN_LIST ARG_LIBS)
        add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantrell_test_support GTest::gtest GTest::gtest_main)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantrell_test_support GTest::gtest GTest::gtest_main)
    vantrell_warnings(${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Window tests carry the label "widgets": the thread-sanitizer run leaves them out, since the
    # uninstrumented Qt libraries make it report races inside Qt's own data.
    set(labels "")
    if("Qt6::Test" IN_LIST ARG_LIBS)
        set(labels widgets)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS "${labels}")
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
