# Usage requirements, names and version of the two libraries built from
# varnel_math_objects (see CMakeLists.txt).
#
# Users include <varnel/Expression.h> and <varnel/Function.h>; the tree's own code also
# includes <Expression.h>.
# In the build tree the varnel/ form is a one-line header that forwards to src/, so the
# same consumer code builds through add_subdirectory and against an installed package.

set(_varnel_forward_dir ${CMAKE_CURRENT_BINARY_DIR}/include)
foreach (_varnel_header Expression.h Function.h)
  set(_varnel_forward "#include \"${CMAKE_CURRENT_SOURCE_DIR}/src/${_varnel_header}\"\n")
  set(_varnel_forward_old "")
  if (EXISTS ${_varnel_forward_dir}/varnel/${_varnel_header})
    file(READ ${_varnel_forward_dir}/varnel/${_varnel_header} _varnel_forward_old)
  endif ()
  if (NOT _varnel_forward_old STREQUAL _varnel_forward)
    file(WRITE ${_varnel_forward_dir}/varnel/${_varnel_header} "${_varnel_forward}")
  endif ()
endforeach ()

foreach (_varnel_lib varnel_math varnel_math_shared)
  target_compile_features(${_varnel_lib} PUBLIC cxx_std_17)
  target_include_directories(${_varnel_lib} PUBLIC
                             $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/src>
                             $<BUILD_INTERFACE:${_varnel_forward_dir}>)
endforeach ()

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

if (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
  set(_varnel_map ${CMAKE_CURRENT_SOURCE_DIR}/cmake/varnel-math.map)
  target_link_options(varnel_math_shared PRIVATE "LINKER:--version-script=${_varnel_map}")
  set_target_properties(varnel_math_shared PROPERTIES LINK_DEPENDS ${_varnel_map})
endif ()

add_library(Varnel::Math ALIAS varnel_math)
add_library(Varnel::MathStatic ALIAS varnel_math)
add_library(Varnel::MathShared ALIAS varnel_math_shared)
