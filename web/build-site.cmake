# Writes the site: one index.html that holds the style sheet, the page's
# script, the worker's script and the core's WebAssembly module (as
# base64), so that the page needs nothing else once it is loaded, and
# opens from a folder as well as from a server. Each script is an ES
# module and what it imports (page.js, worker.js), bundled by esbuild
# (npm, pinned by web/package-lock.json) into one script of its own scope:
# a page opened from a folder may load no module, and a worker made from a
# blob: URL none either.
#
#   cmake -DSOURCE=web -DMODULE=zephin.wasm -DESBUILD=web/node_modules/.bin/esbuild
#         -DOUTPUT=site/index.html -P build-site.cmake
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

# The bundle of the module `entry` and what it imports, as one script in
# strict mode, as modules are.
function(bundle entry out)
  execute_process(
    COMMAND "${ESBUILD}" "${entry}" --bundle --format=iife --target=es2022 --charset=utf8
            "--banner:js='use strict';" --log-level=warning
    OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "esbuild could not bundle ${entry}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(var SOURCE MODULE ESBUILD OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build-site.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${SOURCE}/index.html" page)
file(READ "${SOURCE}/style.css" style)
bundle("${SOURCE}/worker.js" worker)
bundle("${SOURCE}/page.js" script)
base64_of("${MODULE}" module)

# An inline script ends at the first "</script": none may hold one.
foreach(part worker script)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script, which would end the inline script")
  endif()
endforeach()

string(REPLACE "/*@STYLE@*/" "${style}" page "${page}")
string(REPLACE "/*@WORKER@*/" "${worker}" page "${page}")
string(REPLACE "/*@PAGE@*/" "${script}" page "${page}")
string(REPLACE "@WASM@" "${module}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
