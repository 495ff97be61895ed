# Installation, the CMake package, the pkg-config file, the manual page and the Debian
# package. Installed files never include the engine header.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(VARNEL_INSTALL "Generate the install rules and the package" ${VARNEL_MASTER_PROJECT})

# The manual page, with the project version filled in, is built in every build so that
# the tree's own tests can check it.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/varnel-calc.1.in
               ${CMAKE_CURRENT_BINARY_DIR}/man/varnel-calc.1 @ONLY)

if (NOT VARNEL_INSTALL)
  message(STATUS "Install rules are off; configure with -DVARNEL_INSTALL=ON to generate them")
  return()
endif ()

set(VARNEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VarnelMath)

install(TARGETS varnel-calc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS varnel_math varnel_math_shared EXPORT VarnelMathTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES src/Expression.h src/Function.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnel)

install(EXPORT VarnelMathTargets NAMESPACE Varnel:: DESTINATION ${VARNEL_CMAKE_DIR})
configure_package_config_file(cmake/VarnelMathConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/VarnelMathConfig.cmake
                              INSTALL_DESTINATION ${VARNEL_CMAKE_DIR})
# A 0.x minor release may change the interface, so only the same major.minor matches.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VarnelMathConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VarnelMathConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VarnelMathConfigVersion.cmake
        DESTINATION ${VARNEL_CMAKE_DIR})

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
")
install(FILES ${_varnel_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/varnel-calc.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# CPack has one configuration per build; a project that adds this one keeps its own.
if (VARNEL_MASTER_PROJECT)
  include(VarnelPackage)
endif ()
