# Installation and the Debian packages.
#   cmake --install <build dir> --prefix /usr/local
#   cd <build dir> && cpack -G DEB
# The programs and their manuals make the package zephin; the shared
# library libzephin.so.2 makes libzephin2 (both named for the major version
# of zephin.h, which is the SONAME's); the library's development files
# (the headers, libzephin.a, the link name libzephin.so, its CMake package,
# zephin.pc and zephin(3)) make libzephin-dev, as Debian splits them; the
# Python package zephin (python/zephin) makes python3-zephin.
# For Windows, a ZIP (cd build/windows && cpack): the programs in bin/, the
# README and the manuals as plain text with CR LF line ends, and the
# exporter's JSON Schema in share/zephin.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)
set(zephin_soname libzephin.so.${PROJECT_VERSION_MAJOR})
set(zephin_runtime_package libzephin${PROJECT_VERSION_MAJOR})
if(NOT WIN32)
  include(CMakePackageConfigHelpers)
  set(zephin_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zephin)
  install(TARGETS libzephin EXPORT zephinTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT development)
  # libzephin.so.2.1.0 and libzephin.so.2 make libzephin2; the link name
  # libzephin.so, which only a build needs, is libzephin-dev's.
  install(TARGETS libzephin_shared EXPORT zephinTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                  NAMELINK_COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/include/zephin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT development)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zephin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT development)
  install(EXPORT zephinTargets NAMESPACE zephin:: DESTINATION ${zephin_cmake_dir}
          COMPONENT development)
  set(ZEPHIN_CONFIG_WITH_ARCHIVES ${zephin_with_archives})
  set(ZEPHIN_PC_LIBS_PRIVATE "")
  if(zephin_with_archives)
    set(ZEPHIN_PC_LIBS_PRIVATE " -larchive")
  endif()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/zephinConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/zephinConfig.cmake
                                INSTALL_DESTINATION ${zephin_cmake_dir})
  # A program written for 2.0 builds against any 2.x, and no 1.x or 3.x.
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/zephinConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/zephinConfig.cmake ${CMAKE_BINARY_DIR}/zephinConfigVersion.cmake
          DESTINATION ${zephin_cmake_dir} COMPONENT development)
  # zephin.pc links the shared library (C), zephin++.pc the static one (the
  # C++ interface is there alone).
  # The prefix is the one installed to, so the .pc is written at install
  # time (cmake --install --prefix may differ from the configured one), into
  # the build tree, and installed from there by file(INSTALL), which lists
  # it in install_manifest.txt as every other file.
  install(CODE "
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(ZEPHIN_PC_LIBS_PRIVATE \"${ZEPHIN_PC_LIBS_PRIVATE}\")
    foreach(pc zephin zephin++)
      configure_file(\"${PROJECT_SOURCE_DIR}/cmake/templates/\${pc}.pc.in\"
                     \"${CMAKE_BINARY_DIR}/install-time/\${pc}.pc\" @ONLY)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
           TYPE FILE FILES \"${CMAKE_BINARY_DIR}/install-time/\${pc}.pc\")
    endforeach()
    " COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/man/zephin.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
          COMPONENT development)
  # The Python package, pure Python over the shared library, where the
  # prefix's Python looks for it: for /usr (the Debian package's prefix),
  # Debian's lib/python3/dist-packages, which every Python 3 version reads;
  # for another prefix, lib/pythonX.Y/dist-packages (or site-packages with
  # a Python that is not Debian's), as /usr/local has it on Debian. A
  # prefix of its own is not on any Python's path: PYTHONPATH, or pip (the
  # README says how). ZEPHIN_PYTHON_DIR, when set, is used as it is.
  set(ZEPHIN_PYTHON_DIR "" CACHE PATH
      "Where the Python package zephin is installed, under the prefix (empty: the prefix's Python's)")
  set(zephin_python_version 3)
  set(zephin_python_site dist-packages)
  if(EXISTS /etc/debian_version AND EXISTS /usr/bin/python3)
    set(zephin_python /usr/bin/python3)
  else()
    find_program(zephin_python NAMES python3)
  endif()
  if(zephin_python)
    execute_process(
      COMMAND ${zephin_python} -c
              "import sys, sysconfig; print('%d.%d' % sys.version_info[:2]); print('dist-packages' if 'deb_system' in sysconfig.get_scheme_names() else 'site-packages')"
      OUTPUT_VARIABLE zephin_python_facts OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zephin_python_failed)
    if(NOT zephin_python_failed)
      string(REPLACE "\n" ";" zephin_python_facts "${zephin_python_facts}")
      list(GET zephin_python_facts 0 zephin_python_version)
      list(GET zephin_python_facts 1 zephin_python_site)
    endif()
  endif()
  install(CODE "
    set(zephin_python_dir \"${ZEPHIN_PYTHON_DIR}\")
    if(NOT zephin_python_dir)
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND \"${zephin_python_site}\" STREQUAL \"dist-packages\")
        set(zephin_python_dir lib/python3/dist-packages)
      else()
        set(zephin_python_dir lib/python${zephin_python_version}/${zephin_python_site})
      endif()
    endif()
    if(NOT IS_ABSOLUTE \"\${zephin_python_dir}\")
      set(zephin_python_dir \"\${CMAKE_INSTALL_PREFIX}/\${zephin_python_dir}\")
    endif()
    file(INSTALL DESTINATION \"\${zephin_python_dir}\" TYPE DIRECTORY
         FILES \"${PROJECT_SOURCE_DIR}/python/zephin\"
         FILES_MATCHING PATTERN \"*.py\" PATTERN \"py.typed\"
         PATTERN \"__pycache__\" EXCLUDE)
    " COMPONENT python)
  # Each package's copyright file, in Debian's machine-readable form, with
  # the text of LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE zephin_license)
  string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" zephin_license
                       "${zephin_license}")
  string(STRIP "${zephin_license}" zephin_license)
  string(REPLACE "\n\n" "\n.\n" zephin_license "${zephin_license}")
  string(REPLACE "\n" "\n " ZEPHIN_LICENSE_TEXT " ${zephin_license}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/copyright.in
                 ${CMAKE_BINARY_DIR}/copyright @ONLY)
  foreach(package IN ITEMS programs:zephin runtime:${zephin_runtime_package} development:libzephin-dev
                           python:python3-zephin)
    string(REPLACE ":" ";" package "${package}")
    list(GET package 0 component)
    list(GET package 1 name)
    install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}
            COMPONENT ${component})
  endforeach()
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
      COMMAND sh -c "'${ZEPHIN_GROFF}' -t -man -Tascii -P-cbou '${manual}' | sed 's/$/\r/' > '${text}'"
      DEPENDS ${manual}
      COMMENT "Writing the manual ${page} as plain text"
      VERBATIM)
    list(APPEND zephin_manual_texts ${text})
  endforeach()
  add_custom_target(manual_texts ALL DEPENDS ${zephin_manual_texts})
  install(FILES ${zephin_manual_texts} DESTINATION doc)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/man/zephin.1 ${PROJECT_SOURCE_DIR}/man/zephin-export.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The JSON Schema of zephin-export's objects, where its manual says it is.
install(FILES ${PROJECT_SOURCE_DIR}/schema/zephin-export.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zephin)

set(CPACK_PACKAGE_NAME zephin)
set(CPACK_PACKAGE_VENDOR "The ZEPHIN developers")
set(CPACK_PACKAGE_CONTACT "ZEPHIN developers <zephin@localhost>")
# Each Debian package's summary is the first line of its own description
# below; CPack would put a common summary above each (an empty one: none).
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY zephin)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zephin_<version>_<arch>.deb
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs runtime development python)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Each package's Description: its summary line, then its long description.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zephin)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
"reports the parameters FRACTINT stored in its GIF and Targa images
ZEPHIN opens a GIF or Targa image written by the fractal generator
FRACTINT, finds the parameter record FRACTINT stored in it, and prints
how the image was made as a five-page text report: fractal type,
corners, parameters, iteration options, 3D settings, calculation status
and time. It reads every record layout up to FRACTINT 16.73.
zephin-export writes the same parameters of many images at once, as
JSON Lines or CSV, for scripts over whole archives. MIT License.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${zephin_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"reads the parameters FRACTINT stored in its images (shared library)
ZEPHIN's core as the shared library ${zephin_soname}: reads the parameter
record the fractal generator FRACTINT stores in its GIF and Targa images,
gives its fields by name, scans folders and archives (through libarchive)
as zephin-export does, and writes zephin's report and zephin-export's
JSON and CSV lines. Its C interface (zephin.h) serves C and every
language with a C foreign-function interface, Python's ctypes among
them. It exports the C functions alone, each under the version node of
the release that added it. MIT License.")
# The shlibs file and the ldconfig trigger of the shared library's package
# (only ${zephin_runtime_package} holds a shared object).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzephin-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${zephin_runtime_package} (= ${PROJECT_VERSION})")
# The static library's scanner reads archives through libarchive: a program
# linked with it, and the CMake package (find_dependency), need its files.
if(zephin_with_archives)
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", libarchive-dev")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"reads the parameters FRACTINT stored in its images (development files)
The headers of ZEPHIN's core, zephin.h (C99) and zephin/zephin.hpp
(C++20, in the static library alone), the static library libzephin.a,
the link name of ${zephin_soname}, a CMake package (find_package(zephin
${PROJECT_VERSION_MAJOR} CONFIG): the targets zephin::zephin, static, and
zephin::shared, C alone), zephin.pc and zephin++.pc for pkg-config, and
the manual page zephin(3) of the C functions. MIT License.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zephin)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# Archives are the library's to read: its runtime package brings libarchive.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${zephin_runtime_package} (>= ${PROJECT_VERSION}), python3 (>= 3.9)")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-pandas)
# The byte code python3 writes beside the sources goes with the package.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/templates/python3-zephin/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"reads the parameters FRACTINT stored in its images (Python 3)
The Python package zephin: reads the parameter record the fractal
generator FRACTINT stores in its GIF and Targa images through ZEPHIN's
shared library, ${zephin_soname}, with ctypes. A file's fields by
zephin-export's keys, zephin's report as text, folders and ZIP and tar
archives scanned in threads, and the records as a pandas DataFrame
(with python3-pandas). MIT License.")
# The dependencies are worked out from the installed program (none when it
# is linked statically).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)  # zephin-<version>-win64.zip
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
include(CPack)
