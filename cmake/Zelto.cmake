# Helpers shared by every target of the project.

set(ZELTO_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

# lld when it is installed (scripts/install-deps.sh installs it): it links the libraries and the
# test programs, with their debug information, in a fraction of GNU ld's time.
option(ZELTO_USE_LLD "Link with lld when it is installed" ON)
if(ZELTO_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" ZELTO_LLD_LINKS)
  if(ZELTO_LLD_LINKS)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# ITK's compiler check knows GCC alone: Clang reads it through this shim (see the file).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/clang/ItkCompilerDetection.h>")
endif()

# Every target, the tests and the fuzz targets included, is instrumented: a report from any of
# them fails the run (undefined behaviour aborts instead of carrying on). The run-time options and
# the suppressions for third-party libraries are set by `./test.sh --sanitize`.
if(ZELTO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)

  # Mesa unloads its OpenGL driver when a test closes its display. The blocks the driver's globals
  # still point to would then read as leaks, with stacks into code no longer mapped. The OpenGL
  # tests keep the driver loaded from the start instead (the sanitizer runtime must come first).
  find_file(ZELTO_MESA_DRIVER swrast_dri.so
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib/dri NO_DEFAULT_PATH)
  set(ZELTO_GL_TEST_PRELOAD "${ZELTO_MESA_DRIVER}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC links the sanitizer runtime as a shared library, which must be loaded first.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(ZELTO_GL_TEST_PRELOAD "${asan_runtime}:${ZELTO_MESA_DRIVER}")
  endif()
endif()

# Fuzzing campaigns (fuzz/run-campaign.sh): everything carries libFuzzer's coverage
# instrumentation, and the fuzz targets are linked with libFuzzer itself.
if(ZELTO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZELTO_FUZZ needs Clang (libFuzzer): configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# zelto_batch_sources(<target> [SEPARATE ...])
# With ZELTO_UNITY_LIBRARIES, the library's or plug-in's sources are compiled in batches of
# ZELTO_LIBRARY_BATCH_SIZE (0: the whole target in one), several to a compiler run, which then reads
# the headers they share once. One batch per target costs the least compiler time on a clear
# build (about a fifth less than batches of eight), but a change to one file recompiles its whole
# batch and the largest library's batch alone takes a minute and a half: eight, the default, keeps
# edits and many-core builds quick. SEPARATE sources are compiled on their own: those
# whose ITK instantiations alone take most of a compiler run gain nothing in a batch and would only
# hold back its others.
set(ZELTO_LIBRARY_BATCH_SIZE 8 CACHE STRING
  "Sources of a library or plug-in compiled in one batch with ZELTO_UNITY_LIBRARIES (0: all)")
function(zelto_batch_sources target)
  cmake_parse_arguments(ARG "" "" "SEPARATE" ${ARGN})
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ${ZELTO_UNITY_LIBRARIES}
    UNITY_BUILD_BATCH_SIZE ${ZELTO_LIBRARY_BATCH_SIZE})
  if(ARG_SEPARATE)
    set_source_files_properties(${ARG_SEPARATE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# zelto_library(<name> SOURCES ... [SEPARATE ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [PCH ...])
# One shared library per folder; the folder itself is the public include directory. SEPARATE
# sources belong to it too, but are not compiled in a batch (see zelto_batch_sources).
function(zelto_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;SEPARATE;PUBLIC_DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES} ${ARG_SEPARATE})
  zelto_batch_sources(${name} SEPARATE ${ARG_SEPARATE})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE ${ZELTO_WARNINGS})
  # the name under which the library's services are registered
  target_compile_definitions(${name} PRIVATE US_MODULE_NAME=${name})
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# zelto_test(<name> SOURCES ... DEPS ... [LABELS ...] [PCH ...])
# One test executable per library, registered with CTest test by test, or (but for rendering
# tests) as one test with ZELTO_TESTS_BY_PROGRAM. With ZELTO_UNITY_TESTS its sources are compiled
# in batches, several to a compiler run: the file-local helpers of a program's sources (anonymous
# namespaces, using-declarations, module initialisers) must not share a name unless they are the
# same declaration, and what several files share belongs in the test folder's support headers.
function(zelto_test name)
  if(NOT ZELTO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;PCH" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZELTO_UNITY_TESTS})
  if(ZELTO_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes its sources as GCC includes headers, so a test of a fixture kept in its
    # file's anonymous namespace reads as a header's class with a base of no linkage.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${ZELTO_WARNINGS})
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Rendering tests take turns with the display: several opening their X connections at the same
  # moment under a parallel ctest sometimes had one refused by Xvfb.
  if("gl" IN_LIST ARG_LABELS)
    list(APPEND props RESOURCE_LOCK display)
  endif()
  if(ZELTO_SANITIZE AND "gl" IN_LIST ARG_LABELS AND ZELTO_MESA_DRIVER)
    list(APPEND props ENVIRONMENT_MODIFICATION "LD_PRELOAD=set:${ZELTO_GL_TEST_PRELOAD}")
  endif()
  if(ZELTO_TESTS_BY_PROGRAM AND NOT "gl" IN_LIST ARG_LABELS)
    # One process for all of the program's tests: under the sanitizers a process's start and exit
    # cost more than most tests. Rendering tests keep a process each: Mesa's shader compiler keeps
    # what it compiled for one test's context across the next ones, which the leak checker takes
    # for leaks.
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ${props})
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${props})
  endif()
endfunction()
