# SPDX-License-Identifier: MIT
# Finds the exprtk engine header. Sets EXPRTK_INCLUDE_DIR (a cache variable, so a
# header elsewhere can be named with -DEXPRTK_INCLUDE_DIR=...).
#
# The library registers the engine's run-time vector access check on every parser,
# which exprtk 0.0.3 introduced; an older header is refused rather than built unsafely.
find_path(EXPRTK_INCLUDE_DIR exprtk.hpp DOC "Directory holding exprtk.hpp (Debian: libexprtk-dev)")

set(_exprtk_hint "Install the Debian package libexprtk-dev (Debian 13 or later; ./build.sh brings it \
onto Debian 12), or point -DEXPRTK_INCLUDE_DIR at a directory holding exprtk.hpp 0.0.3 or newer.")

if (NOT EXPRTK_INCLUDE_DIR)
  message(FATAL_ERROR "exprtk.hpp not found. ${_exprtk_hint}")
endif ()

file(STRINGS "${EXPRTK_INCLUDE_DIR}/exprtk.hpp" _exprtk_rtc REGEX "struct vector_access_runtime_check" LIMIT_COUNT 1)
if (NOT _exprtk_rtc)
  message(FATAL_ERROR "${EXPRTK_INCLUDE_DIR}/exprtk.hpp is older than exprtk 0.0.3 "
                      "(it lacks vector_access_runtime_check). ${_exprtk_hint}")
endif ()
message(STATUS "Found exprtk: ${EXPRTK_INCLUDE_DIR}/exprtk.hpp")
