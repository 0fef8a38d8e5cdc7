# What `cmake --install` puts in place, and the packages made from it with CPack:
# a .deb for Debian and its derivatives, a .zip for Windows.
include(GNUInstallDirs)

# On Windows the program, its README, licence and example data stand together.
if(WIN32)
  install(TARGETS polyfit RUNTIME DESTINATION .)
else()
  install(TARGETS polyfit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The man page, with the version filled in; gzipped where gzip is found, as
# Debian asks. Windows gets none.
configure_file(doc/polyfit.1.in ${CMAKE_CURRENT_BINARY_DIR}/polyfit.1 @ONLY)
find_program(GZIP gzip)
if(WIN32)
  install(FILES README.md LICENSE examples/points.txt DESTINATION .)
elseif(GZIP)
  add_custom_command(OUTPUT polyfit.1.gz
    COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP} -DINPUT=polyfit.1 -DOUTPUT=polyfit.1.gz
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/polyfit.1 cmake/gzip_file.cmake
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS polyfit.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/polyfit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/polyfit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The program in one web page, where a build of the page made it:
# -DPOLYFIT_WEB_PAGE=.../build-web/polyfit.html. Beside the program's data on
# Debian, beside the program in the Windows zip.
set(POLYFIT_WEB_PAGE "" CACHE FILEPATH "polyfit.html of the web build, to install and package")
if(POLYFIT_WEB_PAGE)
  if(WIN32)
    install(FILES ${POLYFIT_WEB_PAGE} DESTINATION .)
  else()
    install(FILES ${POLYFIT_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/polyfit)
  endif()
endif()

# The licence and the change log, where Debian keeps every package's.
if(NOT WIN32)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()
# Debian wants a maintainer's e-mail address there and in the package's control
# data: `-DPOLYFIT_MAINTAINER="Name <address>"`. The project has none of its own.
set(POLYFIT_MAINTAINER "The polyfit authors" CACHE STRING
  "The Debian package's maintainer, as \"Name <e-mail address>\"")
if(GZIP AND NOT WIN32)
  configure_file(doc/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog.debian @ONLY)
  add_custom_command(OUTPUT changelog.gz
    COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP} -DINPUT=changelog.debian
      -DOUTPUT=changelog.gz -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.debian cmake/gzip_file.cmake
    VERBATIM)
  add_custom_target(package_changelog ALL DEPENDS changelog.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME polyfit)
set(CPACK_PACKAGE_VENDOR "The polyfit authors")
set(CPACK_PACKAGE_CONTACT "${POLYFIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "least-squares polynomial fit that shows every step of it")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/" "/\\\\.git/")

# Debian: the programs' usual place, a real description, the C and C++ runtime
# libraries the program was linked with as its dependencies.
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary first and indents these lines as Debian asks.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "polyfit fits a polynomial of degree m to n data points by the method of least
squares, through the normal equations in single precision, and prints the whole
computation: the power table, the data row, the normal matrix A, the vector B,
the coefficients and the polynomial.

Points are typed at the console, where a mistyped answer is simply asked again,
or read from a file or a pipe. Every printed number is exactly what its
documented single-precision arithmetic gives, on every build.")
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_GENERATOR "")
include(CPack)
