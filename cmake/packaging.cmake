# Installation and the Debian packages.
#   cmake --install <build dir> --prefix /usr/local
#   cd <build dir> && cpack -G DEB
# The programs and their manuals make the package zephin; the library (the
# header, libzephin.a, its CMake package and zephin.pc) makes libzephin-dev,
# as Debian splits a library's development files from its programs.
# For Windows, a ZIP (cd build/windows && cpack): the programs in bin/, the
# README and the manuals as plain text with CR LF line ends.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)
if(NOT WIN32)
  include(CMakePackageConfigHelpers)
  set(zephin_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zephin)
  install(TARGETS libzephin EXPORT zephinTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT development)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zephin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT development)
  install(EXPORT zephinTargets NAMESPACE zephin:: DESTINATION ${zephin_cmake_dir}
          COMPONENT development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/zephinConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/zephinConfig.cmake
                                INSTALL_DESTINATION ${zephin_cmake_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/zephinConfigVersion.cmake
                                   COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/zephinConfig.cmake ${CMAKE_BINARY_DIR}/zephinConfigVersion.cmake
          DESTINATION ${zephin_cmake_dir} COMPONENT development)
  # The prefix is the one installed to, so the .pc is written at install
  # time (cmake --install --prefix may differ from the configured one).
  install(CODE "
    set(CMAKE_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/templates/zephin.pc.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zephin.pc\" @ONLY)
    " COMPONENT development)
endif()
if(WIN32)
  find_program(ZEPHIN_GROFF groff REQUIRED)
  file(GLOB zephin_manuals CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
  set(zephin_manual_texts)
  foreach(manual IN LISTS zephin_manuals)
    get_filename_component(page ${manual} NAME_WE)
    set(text ${CMAKE_BINARY_DIR}/manuals/${page}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manuals
      COMMAND sh -c "'${ZEPHIN_GROFF}' -man -Tascii -P-cbou '${manual}' | sed 's/$/\r/' > '${text}'"
      DEPENDS ${manual}
      COMMENT "Writing the manual ${page} as plain text"
      VERBATIM)
    list(APPEND zephin_manual_texts ${text})
  endforeach()
  add_custom_target(manual_texts ALL DEPENDS ${zephin_manual_texts})
  install(FILES ${zephin_manual_texts} DESTINATION doc)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/man/zephin.1 ${PROJECT_SOURCE_DIR}/man/zephin-export.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME zephin)
set(CPACK_PACKAGE_VENDOR "The ZEPHIN developers")
set(CPACK_PACKAGE_CONTACT "ZEPHIN developers <zephin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY zephin)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zephin_<version>_<arch>.deb
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zephin)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzephin-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"ZEPHIN's core as a static C++20 library: reads the parameter record the
fractal generator FRACTINT stores in its GIF and Targa images into one
plain value, and writes the report and the JSON and CSV lines of
zephin-export. With a CMake package (find_package(zephin)) and zephin.pc.")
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
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)  # zephin-<version>-win64.zip
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
include(CPack)
