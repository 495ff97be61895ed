# SPDX-License-Identifier: MIT
# The Debian packages, split as Debian splits a library. cpack -G DEB in the build
# directory writes, for <version>-<revision> and <architecture>:
#
#   libvarnel-math<SOVERSION>   the shared library (Section libs)
#   libvarnel-math-dev          headers, the .so link, the static library, the CMake and
#                               pkg-config files, the README with the pages it links to;
#                               depends on the exact runtime version
#   varnel-calc                 the program and its manual page
#   python3-varnel              the Python package varnel for Debian's python3 (Section
#                               python), where it is built for /usr/bin/python3
#
# one package per install component (VarnelInstall.cmake), installed under /usr. Each
# package also holds what Debian asks of it: /usr/share/doc/<package>/ with the
# machine-readable copyright file, changelog.Debian.gz and the project's changelog.gz;
# the runtime package a shlibs file and an ldconfig trigger, the Python package the
# maintainer scripts that compile its byte code and remove it, every package its lintian
# overrides. Those files are install rules with EXCLUDE_FROM_ALL, so that cpack, which
# installs each component by name, gets them and cmake --install does not.

if (NOT VARNEL_GZIP)
  message(STATUS "gzip not found, so there are no Debian packages (their documents are compressed)")
  return()
endif ()

set(_varnel_maintainer "varnel-math developers <maintainers@varnel-math.org>")
set(VARNEL_PACKAGE_MAINTAINER "${_varnel_maintainer}"
    CACHE STRING "Maintainer field of the Debian packages: Name <user@host.domain>")
# Build trees configured earlier hold the former default, whose host lintian refuses.
if (VARNEL_PACKAGE_MAINTAINER STREQUAL "varnel-math developers <varnel-math@localhost>")
  set_property(CACHE VARNEL_PACKAGE_MAINTAINER PROPERTY VALUE "${_varnel_maintainer}")
  set(VARNEL_PACKAGE_MAINTAINER "${_varnel_maintainer}")
endif ()
if (NOT VARNEL_PACKAGE_MAINTAINER MATCHES "^[^<>@]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "VARNEL_PACKAGE_MAINTAINER is \"${VARNEL_PACKAGE_MAINTAINER}\"; it must "
                      "read \"Name <user@host.domain>\" with a real mail host")
endif ()

set(VARNEL_DEB_REVISION 1)
set(VARNEL_DEB_VERSION ${PROJECT_VERSION}-${VARNEL_DEB_REVISION})
# The runtime package is named after the SONAME (libvarnel_math.so.0.1), as Debian names
# library packages, so that two releases with different SONAMEs install side by side.
set(VARNEL_DEB_RUNTIME libvarnel-math${VARNEL_SOVERSION})
set(VARNEL_DEB_DEV libvarnel-math-dev)
set(VARNEL_DEB_PROGRAM varnel-calc)
set(_varnel_components runtime dev program)
# The Python package goes where Debian's python3 reads its packages' modules, so it is made
# only where the module is built for that interpreter (not for a virtual environment's or
# another one named with -DPython3_EXECUTABLE).
if (VARNEL_BUILD_PYTHON AND Python3_EXECUTABLE STREQUAL "/usr/bin/python3")
  set(VARNEL_DEB_PYTHON python3-varnel)
  set(VARNEL_DEB_PYTHON_PACKAGE_DIR /usr/${VARNEL_INSTALL_PYTHONDIR}/varnel)
  list(APPEND _varnel_components python)
elseif (VARNEL_BUILD_PYTHON)
  message(STATUS "Debian packages: python3-varnel is left out, as the module is built for "
                 "${Python3_EXECUTABLE}, not Debian's /usr/bin/python3")
endif ()

# Step 1: the files Debian asks for.
set(_varnel_deb ${CMAKE_CURRENT_BINARY_DIR}/deb)

# The engine is compiled into the binaries, so its copyright goes into the copyright file,
# as the header in use states it ("Author: NAME (YEARS)").
file(STRINGS ${EXPRTK_INCLUDE_DIR}/exprtk.hpp _varnel_author REGEX "Author: .*\\([0-9-]+\\)" LIMIT_COUNT 1)
if (_varnel_author MATCHES "Author: *([^(]*[^ (]) *\\(([0-9-]+)\\)")
  set(VARNEL_EXPRTK_COPYRIGHT "${CMAKE_MATCH_2} ${CMAKE_MATCH_1}")
else ()
  message(FATAL_ERROR "${EXPRTK_INCLUDE_DIR}/exprtk.hpp has no line \"Author: NAME (YEARS)\" "
                      "for the copyright file of the Debian packages")
endif ()
# A varnel-calc linked statically with libedit holds libedit and the parts of libbsd and
# ncurses it uses: their copyrights and licences are added.
get_target_property(_varnel_calc_static varnel-calc VARNEL_LINKED_STATICALLY)
set(VARNEL_STATIC_COPYRIGHT "")
set(VARNEL_STATIC_COPYRIGHT_NOTE "")
if (VARNEL_USE_LIBEDIT AND _varnel_calc_static)
  file(READ cmake/deb/copyright-libedit VARNEL_STATIC_COPYRIGHT)
  set(VARNEL_STATIC_COPYRIGHT_NOTE "\n varnel-calc also holds libedit, with parts of libbsd and ncurses, under\n the licences given below.")
endif ()
set(VARNEL_COPYRIGHT_BINARIES "libvarnel_math and varnel-calc")
configure_file(cmake/deb/copyright.in ${_varnel_deb}/copyright @ONLY)
# The Python module also holds pybind11, whose copyright is taken from the header in use
# as the engine's is ("Copyright (c) YEARS NAME").
if (VARNEL_DEB_PYTHON)
  file(STRINGS ${pybind11_INCLUDE_DIR}/pybind11/pybind11.h _varnel_pybind11 REGEX "Copyright \\(c\\) [0-9]"
       LIMIT_COUNT 1)
  if (_varnel_pybind11 MATCHES "Copyright \\(c\\) ([0-9][0-9, -]*[0-9]) +([^ ].*[^ ]) *$")
    set(VARNEL_PYBIND11_COPYRIGHT "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  else ()
    message(FATAL_ERROR "${pybind11_INCLUDE_DIR}/pybind11/pybind11.h has no line \"Copyright (c) "
                        "YEARS NAME\" for the copyright file of python3-varnel")
  endif ()
  set(VARNEL_COPYRIGHT_BINARIES "the Python module varnel._varnel")
  set(VARNEL_STATIC_COPYRIGHT_NOTE "\n The module also holds pybind11, under the licence given below.")
  configure_file(cmake/deb/copyright-pybind11.in ${_varnel_deb}/copyright-pybind11 @ONLY)
  file(READ ${_varnel_deb}/copyright-pybind11 VARNEL_STATIC_COPYRIGHT)
  configure_file(cmake/deb/copyright.in ${_varnel_deb}/python/copyright @ONLY)
  foreach (_varnel_script postinst prerm)
    configure_file(cmake/deb/python3-varnel.${_varnel_script}.in ${_varnel_deb}/python/${_varnel_script} @ONLY)
  endforeach ()
endif ()

# The date of the package's changelog entry: the configure time, or SOURCE_DATE_EPOCH
# when it is set (string(TIMESTAMP) reads it), for reproducible packages.
string(TIMESTAMP VARNEL_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/deb/changelog.Debian.in ${_varnel_deb}/changelog.Debian @ONLY)
configure_file(CHANGELOG.md ${_varnel_deb}/changelog COPYONLY)
file(WRITE ${_varnel_deb}/shlibs.new
     "libvarnel_math ${VARNEL_SOVERSION} ${VARNEL_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n")
configure_file(${_varnel_deb}/shlibs.new ${_varnel_deb}/shlibs COPYONLY)

set(_varnel_deb_gz)
foreach (_varnel_file changelog.Debian changelog)
  add_custom_command(OUTPUT ${_varnel_deb}/${_varnel_file}.gz
                     COMMAND ${VARNEL_GZIP} -9nkf ${_varnel_deb}/${_varnel_file}
                     DEPENDS ${_varnel_deb}/${_varnel_file} VERBATIM)
  list(APPEND _varnel_deb_gz ${_varnel_deb}/${_varnel_file}.gz)
endforeach ()
add_custom_target(varnel_deb_files ALL DEPENDS ${_varnel_deb_gz})

foreach (_varnel_component IN LISTS _varnel_components)
  string(TOUPPER ${_varnel_component} _varnel_upper)
  set(_varnel_package ${VARNEL_DEB_${_varnel_upper}})
  set(_varnel_copyright ${_varnel_deb}/copyright)
  if (_varnel_component STREQUAL "python")
    set(_varnel_copyright ${_varnel_deb}/python/copyright)
  endif ()
  install(FILES ${_varnel_copyright} ${_varnel_deb_gz}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_varnel_package}
          COMPONENT ${_varnel_component} EXCLUDE_FROM_ALL)
endforeach ()
varnel_install_documents(${CMAKE_INSTALL_DATAROOTDIR}/doc/${VARNEL_DEB_DEV} dev EXCLUDE_FROM_ALL)
install(FILES doc/language.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VARNEL_DEB_PROGRAM}
        COMPONENT program EXCLUDE_FROM_ALL)
if (VARNEL_DEB_PYTHON)
  install(FILES doc/python.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VARNEL_DEB_PYTHON}
          COMPONENT python EXCLUDE_FROM_ALL)
endif ()
# Lintian overrides: every package's, the development package's for the layout of its
# documents, and the program's for its static link (and the libraries it embeds with
# libedit).
get_target_property(_varnel_static varnel-calc VARNEL_LINKED_STATICALLY)
file(READ cmake/deb/lintian-overrides _varnel_overrides)
foreach (_varnel_component IN LISTS _varnel_components)
  string(TOUPPER ${_varnel_component} _varnel_upper)
  set(_varnel_package ${VARNEL_DEB_${_varnel_upper}})
  set(_varnel_text "${_varnel_overrides}")
  if (_varnel_component STREQUAL "dev")
    file(READ cmake/deb/libvarnel-math-dev.lintian-overrides _varnel_more)
    string(APPEND _varnel_text "\n${_varnel_more}")
  endif ()
  if (_varnel_component STREQUAL "program" AND _varnel_static)
    file(READ cmake/deb/varnel-calc.lintian-overrides _varnel_more)
    string(APPEND _varnel_text "\n${_varnel_more}")
    if (VARNEL_USE_LIBEDIT)
      file(READ cmake/deb/varnel-calc-libedit.lintian-overrides _varnel_more)
      string(APPEND _varnel_text "\n${_varnel_more}")
    endif ()
  endif ()
  file(WRITE ${_varnel_deb}/overrides/${_varnel_package}.new "${_varnel_text}")
  configure_file(${_varnel_deb}/overrides/${_varnel_package}.new
                 ${_varnel_deb}/overrides/${_varnel_package} COPYONLY)
  install(FILES ${_varnel_deb}/overrides/${_varnel_package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          COMPONENT ${_varnel_component} EXCLUDE_FROM_ALL)
endforeach ()

# Step 2: the packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel-math)
set(CPACK_PACKAGE_VENDOR "varnel-math")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VARNEL_PACKAGE_MAINTAINER}")
# Each package has its own summary, the first line of its description below; CPack would
# otherwise put the project's description before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_varnel_components})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VARNEL_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE varnel-math)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps computes Depends from what the binaries link (libc6, libstdc++6, ...; a
# statically linked varnel-calc depends on nothing).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(_varnel_about "varnel-math evaluates mathematical expression text as a double: values,
numerical derivatives and definite integrals. The text may come from untrusted
users: a text that does not compile or that faults gives a failure value and
never touches memory outside the call. The exprtk engine is compiled in.
")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VARNEL_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "C++ library evaluating mathematical expressions
${_varnel_about}
This package holds the shared library.")
# Depends comes from dpkg-shlibdeps in the project's cpack script below, and the shlibs
# file and the trigger are the package's own: CPack's generated ones would add
# maintainer scripts that call ldconfig.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_varnel_deb}/shlibs
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${VARNEL_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${VARNEL_DEB_RUNTIME} (= ${VARNEL_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "C++ library evaluating mathematical expressions - development files
${_varnel_about}
This package holds what building against the library needs: the headers under
<varnel/>, the link to the shared library, the static library, and the CMake
package VarnelMath and the pkg-config module varnel-math that find them.")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${VARNEL_DEB_PROGRAM})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "command-line calculator for mathematical expressions
${_varnel_about}
This package holds varnel-calc, which evaluates its argument and prints the
value with up to 20 significant digits.")
if (_varnel_static)
  string(APPEND CPACK_DEBIAN_PROGRAM_DESCRIPTION " It is linked statically, which makes a
run several times cheaper than with dynamic loading.")
endif ()

if (VARNEL_DEB_PYTHON)
  # Depends as Debian's python3 packages with compiled modules have it: the interpreter of
  # the release the module is built for (its file name carries that release's ABI, so no
  # other loads it), and NumPy; dpkg-shlibdeps adds the C and C++ runtimes. A module built
  # with pybind11 before 2.12 cannot use NumPy 2.
  math(EXPR _varnel_next_minor "${Python3_VERSION_MINOR} + 1")
  set(_varnel_numpy python3-numpy)
  if (pybind11_VERSION VERSION_LESS 2.12)
    set(_varnel_numpy "python3-numpy (<< 1:2)")
  endif ()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${VARNEL_DEB_PYTHON})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (<< ${Python3_VERSION_MAJOR}.${_varnel_next_minor}), python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3:any, ${_varnel_numpy}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${_varnel_deb}/python/postinst ${_varnel_deb}/python/prerm)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python 3 module evaluating mathematical expressions
${_varnel_about}
This package holds the module varnel for Python 3: a text is compiled once
and evaluated on floats and NumPy arrays, with the library's derivatives,
integrals, roots and minima, and its limits for untrusted text. The library
is linked in.")
endif ()

set(_varnel_cpack_project ${CMAKE_CURRENT_BINARY_DIR}/CPackProject.cmake)
configure_file(cmake/deb/cpack-project.cmake.in ${_varnel_cpack_project}.in @ONLY)
file(GENERATE OUTPUT ${_varnel_cpack_project} INPUT ${_varnel_cpack_project}.in)
set(CPACK_PROJECT_CONFIG_FILE ${_varnel_cpack_project})

include(CPack)
