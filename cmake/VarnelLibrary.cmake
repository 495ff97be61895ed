# SPDX-License-Identifier: MIT
# Usage requirements, names and version of the two libraries built from
# varnel_math_objects (see CMakeLists.txt).
#
# Users include <varnel/Expression.h>, and see no other header of the tree: in the build
# tree each varnel/ form is a one-line header that forwards to src/ (one per entry of
# VARNEL_PUBLIC_HEADERS), so the same consumer code builds through add_subdirectory and
# against an installed package, and src/ itself is on no public include path. The tree's
# own tests, benchmarks and fuzz targets link varnel_math_internal instead, the static
# library with src/ (its internal headers included) on the include path.

set(_varnel_forward_dir ${CMAKE_CURRENT_BINARY_DIR}/include)
foreach (_varnel_header IN LISTS VARNEL_PUBLIC_HEADERS)
  get_filename_component(_varnel_name ${_varnel_header} NAME)
  set(_varnel_forward "#include \"${CMAKE_CURRENT_SOURCE_DIR}/${_varnel_header}\"\n")
  set(_varnel_forward_old "")
  if (EXISTS ${_varnel_forward_dir}/varnel/${_varnel_name})
    file(READ ${_varnel_forward_dir}/varnel/${_varnel_name} _varnel_forward_old)
  endif ()
  # Rewritten only when it changes, so that a new configure does not rebuild everything.
  if (NOT _varnel_forward_old STREQUAL _varnel_forward)
    file(WRITE ${_varnel_forward_dir}/varnel/${_varnel_name} "${_varnel_forward}")
  endif ()
endforeach ()

foreach (_varnel_lib varnel_math varnel_math_shared)
  target_compile_features(${_varnel_lib} PUBLIC cxx_std_17)
  target_include_directories(${_varnel_lib} PUBLIC $<BUILD_INTERFACE:${_varnel_forward_dir}>)
endforeach ()
# A program that links the shared library keeps the public declarations' export mark
# (src/Api.h) where it compiles with -fvisibility=hidden itself, and so shares their
# typeinfo with the library.
target_compile_definitions(varnel_math_shared INTERFACE VARNEL_MATH_SHARED)

add_library(varnel_math_internal INTERFACE)
target_include_directories(varnel_math_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(varnel_math_internal INTERFACE varnel_math)

# While the major version is 0 any minor release may change the binary interface, so the
# shared library's SONAME carries major.minor (libvarnel_math.so.0.1); from 1.0 on, the
# major version alone.
if (PROJECT_VERSION_MAJOR EQUAL 0)
  set(VARNEL_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else ()
  set(VARNEL_SOVERSION ${PROJECT_VERSION_MAJOR})
endif ()
set_target_properties(varnel_math PROPERTIES EXPORT_NAME MathStatic)
set_target_properties(varnel_math_shared PROPERTIES
                      OUTPUT_NAME varnel_math EXPORT_NAME MathShared
                      VERSION ${PROJECT_VERSION} SOVERSION ${VARNEL_SOVERSION})

# Hidden visibility cannot keep local the templates of the standard library and Boost
# instantiated in the library (their namespaces are marked visible); the version script
# keeps the exports to the library's namespace and the callback entry.
if (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
  set(_varnel_map ${CMAKE_CURRENT_SOURCE_DIR}/cmake/namespace.map)
  target_link_options(varnel_math_shared PRIVATE "LINKER:--version-script=${_varnel_map}")
  set_target_properties(varnel_math_shared PROPERTIES LINK_DEPENDS ${_varnel_map})
endif ()

add_library(Varnel::Math ALIAS varnel_math)
add_library(Varnel::MathStatic ALIAS varnel_math)
add_library(Varnel::MathShared ALIAS varnel_math_shared)
