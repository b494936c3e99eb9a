# Writes the site: one index.html that holds the style sheet, the page's
# scripts (its Targa decoder among them), the worker's script and the core's WebAssembly module (as
# base64), so that the page needs nothing else once it is loaded, and
# opens from a folder as well as from a server.
#
#   cmake -DSOURCE=web -DMODULE=zephin.wasm -DOUTPUT=site/index.html -P build-site.cmake
cmake_minimum_required(VERSION 3.25)

# The bytes of `file` in base64, by coreutils' base64 (CMake's own string
# functions take seconds a hundred kilobytes).
function(base64_of file out)
  execute_process(COMMAND base64 -w 0 "${file}" OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "base64 could not read ${file}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(var SOURCE MODULE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build-site.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${SOURCE}/index.html" page)
file(READ "${SOURCE}/style.css" style)
file(READ "${SOURCE}/wasi.js" wasi)
file(READ "${SOURCE}/worker.js" worker)
file(READ "${SOURCE}/targa.js" targa)
file(READ "${SOURCE}/page.js" script)
base64_of("${MODULE}" module)

# An inline script ends at the first "</script": none may hold one.
foreach(part wasi worker targa script)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script, which would end the inline script")
  endif()
endforeach()

string(REPLACE "/*@STYLE@*/" "${style}" page "${page}")
string(REPLACE "/*@WORKER@*/" "${wasi}\n${worker}" page "${page}")
string(REPLACE "/*@PAGE@*/" "${targa}\n${script}" page "${page}")
string(REPLACE "@WASM@" "${module}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
