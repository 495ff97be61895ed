# SPDX-License-Identifier: MIT
# Reliability builds: the fuzz target, ThreadSanitizer, the engine's UBSan suppressions
# in the sanitizer build, and hardening flags for release builds. Included from the top
# CMakeLists.txt before any target is defined, so the options reach every target.

option(VARNEL_FUZZ "Build the libFuzzer target fuzz_expression (clang only)" OFF)
option(VARNEL_TSAN "Build everything with ThreadSanitizer" OFF)
option(VARNEL_HARDEN "Harden release builds: _FORTIFY_SOURCE=2, stack protector, full RELRO" ON)

if (VARNEL_TSAN AND VARNEL_SANITIZE)
  message(FATAL_ERROR "VARNEL_TSAN and VARNEL_SANITIZE cannot be combined; use two build directories")
endif ()

if (VARNEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif ()

# Coverage instrumentation for libFuzzer on everything, so that the library's own code
# guides the fuzzer; only the fuzz target itself links the libFuzzer runtime, the other
# programs just what the instrumentation calls.
if (VARNEL_FUZZ)
  if (NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VARNEL_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif ()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif ()

# The engine converts doubles outside an integer type's range to that type in a few
# functions (trunc(1e300), a vector index of -1, ...) and forms, without using it, a
# pointer past a vector when it checks an index. Those two checks alone are made
# recoverable, and only in the one translation unit that includes the engine; the
# suppressions file names each engine function concerned and why. halt_on_error=1 keeps every report that is not
# suppressed fatal, so nothing of our own code is let through. Tests get the options
# through VARNEL_TEST_ENVIRONMENT (for add_test) or VARNEL_TEST_PROPERTIES (arguments for
# gtest_discover_tests); other runs set UBSAN_OPTIONS the same way.
set(VARNEL_UBSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/ubsan-suppressions.txt)
set(VARNEL_UBSAN_OPTIONS "suppressions=${VARNEL_UBSAN_SUPPRESSIONS}:halt_on_error=1:print_stacktrace=1")
# The engine's one known leak (lsan-suppressions.txt) is met only by texts that do not
# compile; the fuzz run and the corpus replay get its suppression.
set(VARNEL_LSAN_OPTIONS "suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-suppressions.txt")
set(VARNEL_TEST_ENVIRONMENT "")
set(VARNEL_TEST_PROPERTIES "")
if (VARNEL_SANITIZE)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/Expression.cpp
                              PROPERTIES COMPILE_OPTIONS -fsanitize-recover=float-cast-overflow,pointer-overflow)
  set(VARNEL_TEST_ENVIRONMENT "UBSAN_OPTIONS=${VARNEL_UBSAN_OPTIONS}")
  set(VARNEL_TEST_PROPERTIES PROPERTIES ENVIRONMENT "${VARNEL_TEST_ENVIRONMENT}")
endif ()

# Hardening for optimised builds; the sanitizer builds keep their own instrumentation.
# VARNEL_HARDENED tells the tests whether this (single-configuration) build is hardened.
set(VARNEL_HARDENED OFF)
if (VARNEL_HARDEN AND NOT VARNEL_SANITIZE AND NOT VARNEL_TSAN AND NOT VARNEL_FUZZ)
  if (CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(VARNEL_HARDENED ON)
  endif ()
  set(_varnel_optimised $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
  add_compile_options($<${_varnel_optimised}:-U_FORTIFY_SOURCE>
                      $<${_varnel_optimised}:-D_FORTIFY_SOURCE=2>
                      $<${_varnel_optimised}:-fstack-protector-strong>)
  add_link_options($<${_varnel_optimised}:-Wl,-z,relro,-z,now>)
endif ()
