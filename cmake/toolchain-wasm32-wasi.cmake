# Builds the core for the web page: WebAssembly with WASI's C library,
# from Debian's clang 19 and its wasm32 runtimes (packages clang-19, lld-19,
# wasi-libc, libc++-19-dev-wasm32, libc++abi-19-dev-wasm32 and
# libclang-rt-19-dev-wasm32). The module runs in a browser, which gives it
# the few system calls it needs itself.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ZEPHIN_WEB ON CACHE BOOL "Build the web page's module instead of the programs" FORCE)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# WASI's C++ runtime has no exceptions; the library throws none.
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)

# The C library's headers and libraries live under /usr/{include,lib}/wasm32-wasi,
# where clang looks for this target on its own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
