# The Windows build's tests beyond the test program's own.
#
# The Linux build's runs of the Windows end-to-end cases, made here in the
# same build: zephin (and zephin-export, when it is built) for this host,
# then linux-reports runs each case of e2e-cases.txt with them.
include(ExternalProject)

set(host_targets zephin)
if(TARGET zephin-export)
  list(APPEND host_targets zephin-export)
endif()
set(host_dir ${CMAKE_BINARY_DIR}/linux-build)
set(host_programs)
foreach(program IN LISTS host_targets)
  list(APPEND host_programs ${host_dir}/src/${program})
endforeach()

ExternalProject_Add(linux_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_dir}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DZEPHIN_BUILD_TESTS=OFF
             -DZEPHIN_BUILD_BENCH=OFF -DZEPHIN_BUILD_TOOLS=OFF -DZEPHIN_BUILD_FUZZ=OFF
  # All of it (the programs and their libraries): a target list of its own
  # would be looked up before a changed source tree is configured again.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_dir}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_programs}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD OFF)

set(zephin_linux_reports ${CMAKE_BINARY_DIR}/linux-reports)
set(zephin_e2e_root ${CMAKE_BINARY_DIR}/e2e)
add_custom_command(
  OUTPUT ${zephin_linux_reports}/mandel.out
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/linux-reports
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e-cases.txt ${PROJECT_SOURCE_DIR}/examples
          ${zephin_linux_reports} ${zephin_e2e_root} ${host_programs}
  DEPENDS linux_programs ${host_programs} ${CMAKE_CURRENT_SOURCE_DIR}/windows/linux-reports
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e-cases.txt
  COMMENT "Running the end-to-end cases with the Linux build"
  VERBATIM)
add_custom_target(linux_reports DEPENDS ${zephin_linux_reports}/mandel.out)
add_dependencies(zephin_tests linux_reports)

# The cases are read when the tests are listed: a changed table lists them
# again.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e_test.cpp APPEND PROPERTY
             OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e-cases.txt)
target_compile_definitions(zephin_tests PRIVATE
  ZEPHIN_E2E_TABLE="${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e-cases.txt"
  ZEPHIN_E2E_ROOT="${zephin_e2e_root}"
  ZEPHIN_LINUX_REPORTS_DIR="${zephin_linux_reports}")
if(TARGET zephin-export)
  target_compile_definitions(zephin_tests PRIVATE ZEPHIN_EXPORT_BINARY="$<TARGET_FILE:zephin-export>")
  add_dependencies(zephin_tests zephin-export)
  if(zephin_with_sqlite)
    target_compile_definitions(zephin_tests PRIVATE ZEPHIN_EXPORT_CATALOGUE)
  endif()
endif()

# Linked statically: no libstdc++, libgcc or winpthread DLL beside them.
set(zephin_windows_programs $<TARGET_FILE:zephin>)
if(TARGET zephin-export)
  list(APPEND zephin_windows_programs $<TARGET_FILE:zephin-export>)
endif()
add_test(NAME windows_programs_need_only_system_dlls
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/check-dlls ${CMAKE_OBJDUMP}
          ${zephin_windows_programs})

# zephin.exe on a console of wine's own, in a pseudo-terminal: keys without
# Enter, a typed UTF-8 name, one longer than a read of the console, UTF-8
# output; zephin-export.exe on a console started in code page 850.
set(zephin_console_exporter)
if(TARGET zephin-export)
  set(zephin_console_exporter $<TARGET_FILE:zephin-export>)
endif()
add_test(NAME windows_console
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/console-check $<TARGET_FILE:zephin>
          ${PROJECT_SOURCE_DIR}/examples ${ZEPHIN_WINEPREFIX} ${zephin_console_exporter})
set_tests_properties(windows_console PROPERTIES TIMEOUT 180)

# Ctrl-Z then Enter at zephin.exe's file prompt, put into the input of the
# console wine gives the test program in a pseudo-terminal.
add_test(NAME windows_console_keys
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/console-keys $<TARGET_FILE:zephin_tests>
          ${ZEPHIN_WINEPREFIX})
set_tests_properties(windows_console_keys PROPERTIES TIMEOUT 180)

# zephin-export.exe over a loop of links to folders (made with ln -s: wine
# makes no Windows link), with and without --follow: the Linux build's
# lines, the loop one row for each way into it.
if(TARGET zephin-export)
  add_test(NAME windows_export_links
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/links-check $<TARGET_FILE:zephin-export>
            ${host_dir}/src/zephin-export ${ZEPHIN_WINEPREFIX})
  set_tests_properties(windows_export_links PROPERTIES TIMEOUT 180)
endif()
