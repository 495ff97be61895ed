# SPDX-License-Identifier: MIT
# varnel_headers_alone: every header of src/ compiles on its own. For each src/*.h (found
# again at every configure, so that a new header is covered) a generated unit holds only
# its include line and is checked with the project's warnings. -fsyntax-only keeps it cheap:
# the headers that use the engine parse it and instantiate what they use, without code
# generation. Not part of ALL; CI builds it. A check reruns when any header of src/ or the
# patched engine changes.

if (NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  message(STATUS "varnel_headers_alone needs GCC or Clang (-fsyntax-only); left out")
  return()
endif ()

# The flags of every compile too (CMAKE_CXX_FLAGS), and -Werror where warnings are errors.
separate_arguments(VARNEL_HEADER_FLAGS UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
if (CMAKE_COMPILE_WARNING_AS_ERROR)
  list(APPEND VARNEL_HEADER_FLAGS -Werror)
endif ()

file(GLOB VARNEL_SOURCE_HEADERS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.h")
set(VARNEL_HEADER_STAMPS)
foreach (header IN LISTS VARNEL_SOURCE_HEADERS)
  get_filename_component(name "${header}" NAME)
  set(unit "${PROJECT_BINARY_DIR}/headers_alone/${name}.cpp")
  set(stamp "${PROJECT_BINARY_DIR}/headers_alone/${name}.checked")
  file(CONFIGURE OUTPUT "${unit}" CONTENT "#include \"${name}\"\n")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_CXX_COMPILER} ${VARNEL_HEADER_FLAGS} ${CMAKE_CXX17_STANDARD_COMPILE_OPTION}
            ${VARNEL_WARNINGS} -fsyntax-only -I "${PROJECT_SOURCE_DIR}/src"
            -isystem "${EXPRTK_PATCHED_INCLUDE_DIR}" "${unit}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS "${unit}" ${VARNEL_SOURCE_HEADERS} "${EXPRTK_PATCHED_INCLUDE_DIR}/exprtk.hpp"
    COMMENT "Compiling ${name} on its own"
    VERBATIM)
  list(APPEND VARNEL_HEADER_STAMPS "${stamp}")
endforeach ()
add_custom_target(varnel_headers_alone DEPENDS ${VARNEL_HEADER_STAMPS})
