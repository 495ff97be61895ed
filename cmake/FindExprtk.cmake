# SPDX-License-Identifier: MIT
# Finds the exprtk engine header and makes the copy the library compiles against: the
# installed header with the patch series in cmake/exprtk-patches applied, in the build tree.
#
#   EXPRTK_INCLUDE_DIR          where the installed exprtk.hpp is (a cache variable, so a
#                               header elsewhere can be named with -DEXPRTK_INCLUDE_DIR=...)
#   EXPRTK_PATCHED_INCLUDE_DIR  where the patched copy is; include this one
find_path(EXPRTK_INCLUDE_DIR exprtk.hpp DOC "Directory holding exprtk.hpp (Debian: libexprtk-dev)")

set(_exprtk_hint "Install the Debian package libexprtk-dev 0.0.3 (Debian 13; ./build.sh brings \
it onto Debian 12), or point -DEXPRTK_INCLUDE_DIR at a directory holding exprtk.hpp of exprtk \
0.0.3.")

if (NOT EXPRTK_INCLUDE_DIR)
  message(FATAL_ERROR "exprtk.hpp not found. ${_exprtk_hint}")
endif ()
message(STATUS "Found exprtk: ${EXPRTK_INCLUDE_DIR}/exprtk.hpp")

include(${CMAKE_CURRENT_LIST_DIR}/ExprtkPatches.cmake)
varnel_patch_exprtk("${EXPRTK_INCLUDE_DIR}/exprtk.hpp" "${PROJECT_BINARY_DIR}/exprtk"
                    "${_exprtk_hint}")
set(EXPRTK_PATCHED_INCLUDE_DIR "${PROJECT_BINARY_DIR}/exprtk")
