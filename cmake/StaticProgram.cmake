# SPDX-License-Identifier: MIT
# varnel_link_statically(target): links an executable fully statically (C and C++
# runtimes included) when VARNEL_STATIC_PROGRAM is on. A static program starts without
# the dynamic loader resolving the C++ runtime, which is most of what a short run costs.
#
# Sanitizer runtimes cannot be linked statically, so VARNEL_SANITIZE and VARNEL_TSAN turn
# this off, as does a toolchain without static runtime libraries (with a message, not an
# error).
include(CheckCXXSourceCompiles)

function(varnel_link_statically target)
  if (NOT VARNEL_STATIC_PROGRAM)
    return()
  endif ()
  if (VARNEL_SANITIZE OR VARNEL_TSAN)
    message(STATUS "${target} is linked dynamically: sanitizers do not link statically")
    return()
  endif ()
  if (NOT DEFINED VARNEL_CAN_LINK_STATICALLY)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#include <string>
      int main(int argc, char**) { return static_cast<int>(std::string(argc, 'a').size()); }"
      VARNEL_CAN_LINK_STATICALLY)
  endif ()
  if (VARNEL_CAN_LINK_STATICALLY)
    target_link_options(${target} PRIVATE -static)
    # Read by the packaging, which explains the static link to lintian.
    set_target_properties(${target} PROPERTIES VARNEL_LINKED_STATICALLY ON)
  else ()
    message(STATUS "${target} is linked dynamically: no static C and C++ runtime libraries found")
  endif ()
endfunction()
