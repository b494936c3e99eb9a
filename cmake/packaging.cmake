# Installation and the Debian package.
#   cmake --install <build dir> --prefix /usr/local
#   cd <build dir> && cpack -G DEB
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/man/zephin.1 ${PROJECT_SOURCE_DIR}/man/zephin-export.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME zephin)
set(CPACK_PACKAGE_VENDOR "The ZEPHIN developers")
set(CPACK_PACKAGE_CONTACT "ZEPHIN developers <zephin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY zephin)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zephin_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION
"ZEPHIN opens a GIF or Targa image written by the fractal generator
FRACTINT, finds the parameter record FRACTINT stored in it, and prints
how the image was made as a five-page text report: fractal type,
corners, parameters, iteration options, 3D settings, calculation status
and time. It reads every record layout up to FRACTINT 16.73.
zephin-export writes the same parameters of many images at once, as
JSON Lines or CSV, for scripts over whole archives.")
# The dependencies are worked out from the installed program (none when it
# is linked statically).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
