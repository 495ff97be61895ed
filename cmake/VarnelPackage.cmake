# The Debian package: cpack -G DEB in the build directory writes
# varnel-math_<version>_<architecture>.deb with the program, both libraries, the header,
# the CMake and pkg-config files and the manual page, installed under /usr.
set(VARNEL_PACKAGE_MAINTAINER "varnel-math developers <varnel-math@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME varnel-math)
set(CPACK_PACKAGE_VENDOR "varnel-math")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "A library and command-line calculator that evaluate \
mathematical expression text as a double: values, numerical derivatives and definite \
integrals. The package holds the program varnel-calc with its manual page, the shared and \
the static library with the C++ header <varnel/Expression.h>, and the CMake and pkg-config \
files to build against them.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VARNEL_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_NAME varnel-math)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps computes Depends from what the binaries link; the generated shlibs file
# and the ldconfig calls CPack adds let the shared library be found and depended upon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
