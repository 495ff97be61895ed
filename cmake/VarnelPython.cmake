# SPDX-License-Identifier: MIT
# The Python package varnel: the extension module varnel._varnel (src/PythonModule.cpp, over
# the static library) and the pure-Python part in python/varnel/. It is built where
# Python's headers, NumPy and pybind11 are found (Debian's python3-dev, python3-numpy and
# pybind11-dev), as the interactive mode's libedit is. In the build tree the package is
# build/python/varnel, importable with PYTHONPATH=build/python.
#
# Debian's NumPy and pybind11 belong to the system interpreter, so that is the one looked
# for first; another python3 earlier on PATH (a virtual environment, pyenv) is taken when
# named with -DPython3_EXECUTABLE=... .
# On by default in this project's own build, off where it is a subproject of another.
option(VARNEL_PYTHON "Build the Python package varnel where Python, NumPy and pybind11 are found"
       ${VARNEL_MASTER_PROJECT})

set(VARNEL_BUILD_PYTHON OFF)
if (VARNEL_PYTHON)
  if (NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif ()
  find_package(Python3 QUIET COMPONENTS Interpreter Development.Module NumPy)
  if (Python3_FOUND AND Python3_NumPy_FOUND)
    # pybind11 finds Python through the Python3 found above.
    find_package(pybind11 2.6 CONFIG QUIET)
  endif ()
  if (Python3_FOUND AND Python3_NumPy_FOUND AND pybind11_FOUND)
    set(VARNEL_BUILD_PYTHON ON)
  endif ()
endif ()

# Under the sanitizers the module needs their runtime loaded before the interpreter's
# libraries: the tests preload the one the compiler names (clang's ASan runtime carries
# UBSan's too), and without it the module is left out. ThreadSanitizer builds leave it out.
set(VARNEL_PYTHON_PRELOAD "")
if (VARNEL_BUILD_PYTHON AND VARNEL_TSAN)
  set(VARNEL_BUILD_PYTHON OFF)
elseif (VARNEL_BUILD_PYTHON AND VARNEL_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                  OUTPUT_VARIABLE _varnel_asan OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if (NOT _varnel_asan OR NOT IS_ABSOLUTE "${_varnel_asan}" OR NOT EXISTS "${_varnel_asan}")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE _varnel_asan OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif ()
  if (_varnel_asan AND IS_ABSOLUTE "${_varnel_asan}" AND EXISTS "${_varnel_asan}")
    set(VARNEL_PYTHON_PRELOAD ${_varnel_asan})
  else ()
    set(VARNEL_BUILD_PYTHON OFF)
  endif ()
endif ()

if (NOT VARNEL_BUILD_PYTHON)
  if (VARNEL_PYTHON)
    message(STATUS "Python package: not built (install python3-dev, python3-numpy and "
                   "pybind11-dev for it)")
  endif ()
  return()
endif ()
message(STATUS "Python package: varnel for ${Python3_EXECUTABLE} ${Python3_VERSION}, "
               "NumPy ${Python3_NumPy_VERSION}, pybind11 ${pybind11_VERSION}")

set(VARNEL_PYTHON_DIR ${CMAKE_CURRENT_BINARY_DIR}/python)
Python3_add_library(varnel_python MODULE WITH_SOABI src/PythonModule.cpp)
target_link_libraries(varnel_python PRIVATE varnel_math pybind11::headers)
target_compile_options(varnel_python PRIVATE ${VARNEL_WARNINGS})
set_target_properties(varnel_python PROPERTIES
                      OUTPUT_NAME _varnel
                      LIBRARY_OUTPUT_DIRECTORY ${VARNEL_PYTHON_DIR}/varnel
                      CXX_EXTENSIONS OFF
                      CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON)
# The module exports its entry point alone: the engine, the library and the standard
# templates instantiated for them stay local, so that another module in the same process
# with its own copy of the engine cannot mix with this one.
if (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
  set(_varnel_python_map ${CMAKE_CURRENT_SOURCE_DIR}/cmake/varnel-python.map)
  target_link_options(varnel_python PRIVATE "LINKER:--version-script=${_varnel_python_map}")
  set_target_properties(varnel_python PROPERTIES LINK_DEPENDS ${_varnel_python_map})
endif ()

# The pure-Python files beside the module; a change to one configures again.
file(GLOB _varnel_python_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/python/varnel/*.py)
foreach (_varnel_source IN LISTS _varnel_python_sources)
  get_filename_component(_varnel_name ${_varnel_source} NAME)
  configure_file(${_varnel_source} ${VARNEL_PYTHON_DIR}/varnel/${_varnel_name} COPYONLY)
endforeach ()
