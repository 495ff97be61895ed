# SPDX-License-Identifier: MIT
# Reliability builds: the fuzz target, ThreadSanitizer, the sanitizer build's runtime
# options, and hardening flags for release builds. Included from the top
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

# The sanitizer build keeps every report fatal (-fno-sanitize-recover=all): the engine's
# own faults are mended by its patch series, so nothing is suppressed. Tests get the
# runtime options through VARNEL_TEST_ENVIRONMENT (for add_test) or VARNEL_TEST_PROPERTIES
# (arguments for gtest_discover_tests).
set(VARNEL_TEST_ENVIRONMENT "")
set(VARNEL_TEST_PROPERTIES "")
if (VARNEL_SANITIZE)
  set(VARNEL_TEST_ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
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
