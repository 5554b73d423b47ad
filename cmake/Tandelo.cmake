# Build settings and helpers shared by every module.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# ccache, when installed, launches the compilers (unless a launcher was chosen already). Its
# cache lives in the user's cache folder, outside the checkout.
option(TANDELO_CCACHE "Compile through ccache when it is installed" ON)
if(TANDELO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(TANDELO_CCACHE_PROGRAM ccache)
    if(TANDELO_CCACHE_PROGRAM)
        set(CMAKE_C_COMPILER_LAUNCHER ${TANDELO_CCACHE_PROGRAM})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${TANDELO_CCACHE_PROGRAM})
    endif()
endif()

# lld, when installed, links: the project links some two hundred programs and libraries, and
# lld does it in a good deal less time than the default linker.
option(TANDELO_LLD "Link with lld when it is installed" ON)
if(TANDELO_LLD)
    find_program(TANDELO_LLD_PROGRAM ld.lld)
    if(TANDELO_LLD_PROGRAM)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# Test programs compile as unity sources (several test files in one translation unit): most of
# a test file's compile time goes to the headers it shares with the others. Each test file's
# file-local names must then be unique within its program.
option(TANDELO_UNITY "Compile each test program's sources together" ON)

if(TANDELO_SANITIZE)
    # Every check stops the program. The vptr check is left out: the JavaScript engine behind
    # proxy scripts releases its objects through our instantiation of libstdc++'s shared_ptr
    # code, where it cannot see their types and reports a false error.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(TANDELO_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(TANDELO_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# tandelo_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                  [LSAN_SUPPRESSIONS <file>])
# One GoogleTest program, registered with ctest test by test. A source that cannot share a
# translation unit with the others gets the source property SKIP_UNITY_BUILD_INCLUSION.
function(tandelo_add_test name)
    if(TANDELO_FUZZ)
        return()
    endif()
    cmake_parse_arguments(T "" "LSAN_SUPPRESSIONS" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(TANDELO_UNITY)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                          Threads::Threads)
    include(GoogleTest)
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    set(extra_properties "")
    if(T_LSAN_SUPPRESSIONS)
        set(extra_properties ENVIRONMENT_MODIFICATION
            "LSAN_OPTIONS=set:suppressions=${T_LSAN_SUPPRESSIONS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "TANDELO_TEST=1"
                                    ${extra_properties})
    if("tsan" IN_LIST T_LABELS)
        set_property(GLOBAL APPEND PROPERTY TANDELO_TSAN_TESTS ${name})
    endif()
endfunction()

# The target tsan_tests builds the test programs labelled tsan and nothing else, so that the
# ThreadSanitizer build compiles only what it runs. Called once, after every test is declared.
function(tandelo_add_tsan_target)
    get_property(programs GLOBAL PROPERTY TANDELO_TSAN_TESTS)
    add_custom_target(tsan_tests)
    if(programs)
        add_dependencies(tsan_tests ${programs})
    endif()
endfunction()

# tandelo_add_gui_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# A GoogleTest program that runs under its own Xvfb with a QApplication (see
# tests/support/qt_gui_test_main.cpp), with the suppression file of third-party leaks.
function(tandelo_add_gui_test name)
    cmake_parse_arguments(G "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT G_LABELS)
        set(G_LABELS gui)
    endif()
    tandelo_add_test(${name} SOURCES ${G_SOURCES} LIBS ${G_LIBS} tandelo_qt_test_main
                     LABELS ${G_LABELS}
                     LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/support/lsan-suppressions.txt)
endfunction()
