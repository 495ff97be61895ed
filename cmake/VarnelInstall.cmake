# SPDX-License-Identifier: MIT
# Installation, the CMake package, the pkg-config file, the manual page and the Debian
# packages. Installed files never include the engine header.
#
# Every rule belongs to one of three components, which are also the Debian packages
# (cmake/VarnelPackage.cmake): runtime (the shared library), dev (headers, the .so link,
# the static library, the CMake and pkg-config files) and program (varnel-calc and its
# manual page). cmake --install installs all three, and the documents. A fourth, python
# (the Python package, where it is built), is installed only by name (--component python)
# and by cpack.

# On Debian the libraries go to the multiarch directory (lib/x86_64-linux-gnu), under any
# prefix, as Debian's own do: the loader and pkg-config search it under /usr and
# /usr/local alike, and a cross-compiling pkg-config finds a .pc file only there.
# GNUInstallDirs chooses it by itself only for the prefix /usr.
if (NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
      CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif ()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(VARNEL_INSTALL "Generate the install rules and the packages" ${VARNEL_MASTER_PROJECT})

# The manual page, with the project version filled in, is built in every build so that
# the tree's own tests can check it.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/varnel-calc.1.in
               ${CMAKE_CURRENT_BINARY_DIR}/man/varnel-calc.1 @ONLY)

if (NOT VARNEL_INSTALL)
  message(STATUS "Install rules are off; configure with -DVARNEL_INSTALL=ON to generate them")
  return()
endif ()

set(VARNEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VarnelMath)

install(TARGETS varnel-calc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS varnel_math_shared EXPORT VarnelMathTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS varnel_math EXPORT VarnelMathTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# What install --strip (and cpack) leaves of the binaries, as Debian's dh_strip leaves
# it: no .comment and .note sections (compiler versions), and a static library without
# debugging information, its members stamped deterministically.
# varnel_install_strip(component file [EXCLUDE_FROM_ALL] [strip options...])
find_program(VARNEL_STRIP NAMES ${CMAKE_STRIP} strip)
function(varnel_install_strip component file)
  if (NOT VARNEL_STRIP)
    return()
  endif ()
  cmake_parse_arguments(PARSE_ARGV 2 _varnel "EXCLUDE_FROM_ALL" "" "")
  set(_varnel_all)
  if (_varnel_EXCLUDE_FROM_ALL)
    set(_varnel_all EXCLUDE_FROM_ALL)
  endif ()
  install(CODE "
    if (CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${VARNEL_STRIP}\" ${_varnel_UNPARSED_ARGUMENTS} --remove-section=.comment
                              --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                      RESULT_VARIABLE _varnel_status)
      if (NOT _varnel_status EQUAL 0)
        message(FATAL_ERROR \"${VARNEL_STRIP} failed on ${file}\")
      endif ()
    endif ()" COMPONENT ${component} ${_varnel_all})
endfunction()
varnel_install_strip(program ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:varnel-calc>)
varnel_install_strip(runtime ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:varnel_math_shared>)
varnel_install_strip(dev ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:varnel_math>
                     --strip-debug --enable-deterministic-archives)
install(FILES ${VARNEL_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnel COMPONENT dev)

# The Python package: the extension module and the files of python/varnel/, in the
# directory varnel/ under VARNEL_INSTALL_PYTHONDIR. On Debian that is lib/python3/dist-packages,
# where Debian's python3 finds the modules of its packages under the prefix /usr (under
# /usr/local it reads lib/python3.X/dist-packages instead); elsewhere it is the
# interpreter's own directory for modules with compiled parts, below the prefix.
if (VARNEL_BUILD_PYTHON)
  if (EXISTS /etc/debian_version)
    set(_varnel_pythondir lib/python3/dist-packages)
  else ()
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sysconfig; print(sysconfig.get_path('platlib', vars={'base': '', 'platbase': ''}).lstrip('/'))"
                    OUTPUT_VARIABLE _varnel_pythondir OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif ()
  set(VARNEL_INSTALL_PYTHONDIR ${_varnel_pythondir}
      CACHE PATH "Python modules with compiled parts, below the prefix (${_varnel_pythondir})")
  set(_varnel_pythonpackage ${VARNEL_INSTALL_PYTHONDIR}/varnel)
  install(TARGETS varnel_python LIBRARY DESTINATION ${_varnel_pythonpackage}
          COMPONENT python EXCLUDE_FROM_ALL)
  varnel_install_strip(python ${_varnel_pythonpackage}/$<TARGET_FILE_NAME:varnel_python> EXCLUDE_FROM_ALL)
  # Byte code is left out: Debian's packages have it compiled where they are installed.
  install(DIRECTORY python/varnel/ DESTINATION ${_varnel_pythonpackage} COMPONENT python
          EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.py" PATTERN __pycache__ EXCLUDE)
endif ()

install(EXPORT VarnelMathTargets NAMESPACE Varnel:: DESTINATION ${VARNEL_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/VarnelMathConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/VarnelMathConfig.cmake
                              INSTALL_DESTINATION ${VARNEL_CMAKE_DIR})
# A 0.x minor release may change the interface, so only the same major.minor matches.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VarnelMathConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VarnelMathConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VarnelMathConfigVersion.cmake
        DESTINATION ${VARNEL_CMAKE_DIR} COMPONENT dev)

# The pkg-config file names absolute directories, so it is written when installing, from
# the prefix in force then (cmake --install --prefix, or CPack's /usr).
foreach (_varnel_dir LIBDIR INCLUDEDIR)
  if (IS_ABSOLUTE "${CMAKE_INSTALL_${_varnel_dir}}")
    set(VARNEL_PC_${_varnel_dir} "${CMAKE_INSTALL_${_varnel_dir}}")
  else ()
    set(VARNEL_PC_${_varnel_dir} "\${prefix}/${CMAKE_INSTALL_${_varnel_dir}}")
  endif ()
  # Kept literal in the install script below.
  string(REPLACE "$" "\\$" VARNEL_PC_${_varnel_dir} "${VARNEL_PC_${_varnel_dir}}")
endforeach ()
set(_varnel_pc ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/varnel-math.pc)
install(CODE "
  set(VARNEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(VARNEL_PC_LIBDIR \"${VARNEL_PC_LIBDIR}\")
  set(VARNEL_PC_INCLUDEDIR \"${VARNEL_PC_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/varnel-math.pc.in\" \"${_varnel_pc}\" @ONLY)
" COMPONENT dev)
install(FILES ${_varnel_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Manual pages are installed compressed, as Debian's are; gzip -n leaves the name and
# time out of the file, so that the same page gives the same bytes.
find_program(VARNEL_GZIP gzip)
if (VARNEL_GZIP)
  set(_varnel_man ${CMAKE_CURRENT_BINARY_DIR}/man/varnel-calc.1.gz)
  add_custom_command(OUTPUT ${_varnel_man}
                     COMMAND ${VARNEL_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/man/varnel-calc.1
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/varnel-calc.1 VERBATIM)
  add_custom_target(varnel_man ALL DEPENDS ${_varnel_man})
else ()
  set(_varnel_man ${CMAKE_CURRENT_BINARY_DIR}/man/varnel-calc.1)
endif ()
install(FILES ${_varnel_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
# The README, every page of doc/ and the example they link to, laid out as in the source so
# that their relative links resolve where they are installed. A plain install puts them
# beside the changelog and the licence; the development package carries them too, and
# each Debian package its own Debian documents (VarnelPackage).
function(varnel_install_documents destination component)
  install(FILES README.md DESTINATION ${destination} COMPONENT ${component} ${ARGN})
  install(DIRECTORY doc/ DESTINATION ${destination}/doc COMPONENT ${component} ${ARGN}
          FILES_MATCHING PATTERN "*.md")
  install(FILES examples/gsl_callback.cpp DESTINATION ${destination}/examples
          COMPONENT ${component} ${ARGN})
endfunction()
varnel_install_documents(${CMAKE_INSTALL_DOCDIR} doc)
install(FILES CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

# CPack has one configuration per build; a project that adds this one keeps its own.
if (VARNEL_MASTER_PROJECT)
  include(VarnelPackage)
endif ()
