# The packages that only the tests, the benchmarks and the fuzzer need.
#
# A build of one's own (`cmake -S . -B build`) leaves out each part whose
# package is missing, says once at configure which parts and why, and
# still builds zephin and zephin-export. With ZEPHIN_REQUIRE_TEST_DEPS on
# (the test, test-clang, asan, fuzz and windows presets) a missing package
# is a configure error instead, so that a test run never drops tests unseen.
#
# Sets, for the CMakeLists that follow:
#   zephin_with_tests          the test program (GoogleTest)
#   zephin_with_export_tests   the exporter's tests (nlohmann-json)
#   zephin_with_schema_check   the exporter's output against its schema
#                              (python3's jsonschema; ZEPHIN_JSONSCHEMA_PYTHON)
#   zephin_with_python_tests   the Python package's tests (Debian's python3 with
#                              pytest, pandas and sqlite-utils; ZEPHIN_PYTHON_FOR_TESTS)
#   zephin_with_bench          the benchmarks (Google Benchmark)
#   zephin_with_fuzz           the libFuzzer target (nlohmann-json)
#   zephin_with_archives       zephin-export reads archives (libarchive)
#   zephin_with_archive_tests  the archive tests (libarchive, zlib)
#   zephin_with_sqlite         zephin-export's --catalogue writes SQLite (libsqlite3)
#   zephin_with_postgres       ... and PostgreSQL (libpq)
#   zephin_with_sql_tests      the SQL tests (sqlite3, PostgreSQL)
option(ZEPHIN_REQUIRE_TEST_DEPS
       "Fail at configure when a package the tests, benchmarks or fuzzer need is missing" OFF)

set(zephin_cross_windows OFF)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(zephin_cross_windows ON)
endif()

# One line per part left out: what, for want of which package.
set(zephin_left_out)
macro(zephin_leave_out part package debian_package)
  list(APPEND zephin_left_out "${part}: ${package} not found (Debian: ${debian_package})")
endmacro()

set(zephin_with_tests ${ZEPHIN_BUILD_TESTS})
set(zephin_with_export_tests ${ZEPHIN_BUILD_TESTS})
set(zephin_with_schema_check OFF)
set(zephin_with_bench ${ZEPHIN_BUILD_BENCH})
set(zephin_with_fuzz ${ZEPHIN_BUILD_FUZZ})

if(ZEPHIN_BUILD_TESTS)
  if(zephin_cross_windows)
    # Debian's googletest package ships the sources, built with the cross
    # compiler for the Windows test program.
    set(ZEPHIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
    if(NOT EXISTS ${ZEPHIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
      set(zephin_with_tests OFF)
      zephin_leave_out("the test suite" "GoogleTest's sources in ${ZEPHIN_GTEST_SOURCE_DIR}"
                       googletest)
    endif()
  else()
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
      set(zephin_with_tests OFF)
      zephin_leave_out("the test suite" GoogleTest libgtest-dev)
    endif()
  endif()
endif()

# The exporter's tests parse its output with nlohmann-json (headers only),
# and so does the fuzz target's check of its JSON lines. The cross build
# takes the same Debian headers, copied apart (tests/CMakeLists.txt) so
# that the rest of the host's /usr/include stays out of it.
if(ZEPHIN_BUILD_TESTS OR ZEPHIN_BUILD_FUZZ)
  if(zephin_cross_windows)
    find_path(ZEPHIN_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(zephin_have_json ${ZEPHIN_NLOHMANN_INCLUDE})
  else()
    find_package(nlohmann_json 3 QUIET)
    set(zephin_have_json ${nlohmann_json_FOUND})
  endif()
  if(NOT zephin_have_json)
    if(ZEPHIN_BUILD_TESTS)
      set(zephin_with_export_tests OFF)
      zephin_leave_out("the exporter's tests" nlohmann-json nlohmann-json3-dev)
    endif()
    if(ZEPHIN_BUILD_FUZZ)
      set(zephin_with_fuzz OFF)
      zephin_leave_out("the fuzz target" nlohmann-json nlohmann-json3-dev)
    endif()
  endif()
endif()

# On POSIX the exporter's tests validate its output against its JSON
# Schema with python3's jsonschema.
if(ZEPHIN_BUILD_TESTS AND NOT WIN32)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  set(zephin_jsonschema_status 1)
  if(Python3_Interpreter_FOUND)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import jsonschema"
                    RESULT_VARIABLE zephin_jsonschema_status OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(zephin_jsonschema_status EQUAL 0)
    set(zephin_with_schema_check ON)
    set(ZEPHIN_JSONSCHEMA_PYTHON ${Python3_EXECUTABLE})
  else()
    zephin_leave_out("the exporter's schema check" "python3 with jsonschema"
                     python3-jsonschema)
  endif()
endif()

# The Python package's tests run under Debian's own python3 (not another
# one first on PATH), with pytest, pandas and sqlite-utils, over the shared library:
# not on Windows, nor under the sanitizers, whose runtimes python3 lacks.
set(zephin_with_python_tests OFF)
if(ZEPHIN_BUILD_TESTS AND NOT WIN32 AND NOT ZEPHIN_SANITIZE)
  set(ZEPHIN_PYTHON_FOR_TESTS /usr/bin/python3 CACHE FILEPATH
      "The python3 that runs the Python package's tests")
  set(zephin_pytest_status 1)
  if(EXISTS ${ZEPHIN_PYTHON_FOR_TESTS})
    execute_process(COMMAND ${ZEPHIN_PYTHON_FOR_TESTS} -c "import pytest, pandas, sqlite_utils"
                    RESULT_VARIABLE zephin_pytest_status OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(zephin_pytest_status EQUAL 0)
    set(zephin_with_python_tests ON)
  else()
    zephin_leave_out("the Python package's tests"
                     "${ZEPHIN_PYTHON_FOR_TESTS} with pytest, pandas and sqlite_utils"
                     "python3-pytest python3-pandas sqlite-utils")
  endif()
  # Its type hints, checked by mypy --strict.
  set(zephin_mypy_status 1)
  if(EXISTS ${ZEPHIN_PYTHON_FOR_TESTS})
    execute_process(COMMAND ${ZEPHIN_PYTHON_FOR_TESTS} -m mypy --version
                    RESULT_VARIABLE zephin_mypy_status OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(zephin_mypy_status EQUAL 0)
    set(zephin_with_python_types ON)
  else()
    set(zephin_with_python_types OFF)
    zephin_leave_out("the Python package's type check" "mypy" mypy)
  endif()
endif()

if(ZEPHIN_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(zephin_with_bench OFF)
    zephin_leave_out("the benchmarks" "Google Benchmark" libbenchmark-dev)
  endif()
endif()

# zephin-export reads archives through libarchive. A build without it
# reads folders and files, and gives an archive one row, not_decodable
# with the reason that archives are read elsewhere; so does the Windows
# build, for Debian has no MinGW-w64 libarchive.
set(zephin_with_archives OFF)
if(NOT WIN32 AND NOT ZEPHIN_WEB)
  find_package(LibArchive 3 QUIET)
  if(LibArchive_FOUND)
    set(zephin_with_archives ON)
  else()
    zephin_leave_out("archives in zephin-export" libarchive libarchive-dev)
  endif()
elseif(ZEPHIN_WEB)
  include(${CMAKE_CURRENT_LIST_DIR}/web-deps.cmake)
endif()
# zephin-export's catalogue (--catalogue) writes SQLite files through
# libsqlite3; a build without it says so when the option is used. Debian
# has no MinGW-w64 libsqlite3: the Windows build takes the static library
# tools/windows-deps/build makes from Debian's source package, in
# ZEPHIN_WINDOWS_SQLITE (the windows preset names build/windows-deps/prefix).
set(zephin_with_sqlite OFF)
if(WIN32)
  set(ZEPHIN_WINDOWS_SQLITE "" CACHE PATH "A MinGW-w64 SQLite: include/sqlite3.h, lib/libsqlite3.a")
  if(ZEPHIN_WINDOWS_SQLITE AND EXISTS "${ZEPHIN_WINDOWS_SQLITE}/lib/libsqlite3.a"
     AND EXISTS "${ZEPHIN_WINDOWS_SQLITE}/include/sqlite3.h")
    add_library(SQLite::SQLite3 STATIC IMPORTED)
    set_target_properties(SQLite::SQLite3 PROPERTIES
      IMPORTED_LOCATION "${ZEPHIN_WINDOWS_SQLITE}/lib/libsqlite3.a"
      INTERFACE_INCLUDE_DIRECTORIES "${ZEPHIN_WINDOWS_SQLITE}/include")
    set(zephin_with_sqlite ON)
  else()
    message(STATUS "Leaving out the SQLite catalogue in zephin-export.exe: "
                   "tools/windows-deps/build makes its SQLite")
  endif()
elseif(NOT ZEPHIN_WEB)
  find_package(SQLite3 QUIET)
  if(SQLite3_FOUND)
    set(zephin_with_sqlite ON)
  else()
    zephin_leave_out("the SQLite catalogue in zephin-export" libsqlite3 libsqlite3-dev)
  endif()
endif()
# ... and PostgreSQL databases through libpq.
set(zephin_with_postgres OFF)
if(NOT WIN32 AND NOT ZEPHIN_WEB)
  find_package(PostgreSQL QUIET)
  if(PostgreSQL_FOUND)
    set(zephin_with_postgres ON)
  else()
    zephin_leave_out("the PostgreSQL catalogue in zephin-export" libpq libpq-dev)
  endif()
endif()
# The archive tests make a gzip stream of 4 GiB of zeros with zlib.
set(zephin_with_archive_tests OFF)
if(ZEPHIN_BUILD_TESTS AND zephin_with_archives)
  find_package(ZLIB QUIET)
  if(ZLIB_FOUND)
    set(zephin_with_archive_tests ON)
  else()
    zephin_leave_out("the archive tests" zlib zlib1g-dev)
  endif()
endif()

# The SQL tests load zephin-export's script into sqlite3 and into a
# PostgreSQL server they start (initdb, pg_ctl and psql of Debian's
# postgresql, under /usr/lib/postgresql/VERSION/bin).
set(zephin_with_sql_tests OFF)
if(ZEPHIN_BUILD_TESTS AND NOT WIN32)
  find_program(ZEPHIN_SQLITE3 sqlite3)
  file(GLOB zephin_pg_initdb /usr/lib/postgresql/*/bin/initdb)
  if(zephin_pg_initdb)
    list(GET zephin_pg_initdb -1 zephin_pg_initdb)
    get_filename_component(zephin_pg_bin ${zephin_pg_initdb} DIRECTORY)
    set(ZEPHIN_PG_BIN ${zephin_pg_bin} CACHE PATH "PostgreSQL's programs, for the SQL tests")
  endif()
  if(NOT ZEPHIN_SQLITE3)
    zephin_leave_out("the SQL tests" sqlite3 sqlite3)
  elseif(NOT ZEPHIN_PG_BIN)
    zephin_leave_out("the SQL tests" "PostgreSQL's initdb" postgresql)
  else()
    set(zephin_with_sql_tests ON)
  endif()
endif()

# The check of the sample images decodes them with giftext or ImageMagick's
# identify, looked up on PATH when it runs; with neither it skips.
if(ZEPHIN_BUILD_TESTS AND ZEPHIN_BUILD_TOOLS AND NOT WIN32)
  find_program(zephin_giftext giftext NO_CACHE NO_DEFAULT_PATH PATHS ENV PATH)
  find_program(zephin_identify identify NO_CACHE NO_DEFAULT_PATH PATHS ENV PATH)
  if(NOT zephin_giftext AND NOT zephin_identify)
    zephin_leave_out("the sample images' decoding check (it skips)" "giftext or identify"
                     giflib-tools)
  endif()
endif()

if(zephin_left_out)
  list(JOIN zephin_left_out "\n  " zephin_left_out_text)
  if(ZEPHIN_REQUIRE_TEST_DEPS)
    message(FATAL_ERROR
      "ZEPHIN_REQUIRE_TEST_DEPS is on (the test presets set it) and this build "
      "would leave out:\n  ${zephin_left_out_text}\n"
      "Install the packages named (./test --install-only --with-ci installs those of "
      "every preset), or configure without a test preset to build the programs alone.")
  endif()
  message(NOTICE
    "ZEPHIN: building zephin and zephin-export without\n  ${zephin_left_out_text}\n"
    "(./test installs what the test suite needs, then runs it.)")
endif()
