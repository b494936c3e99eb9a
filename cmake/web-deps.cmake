# The web page's libarchive: the static WebAssembly libraries that
# web/deps/build makes from Debian's sources (libarchive 3.6.2 over zlib,
# bzip2, liblzma, zstd and lz4), as LibArchive::LibArchive, the target
# the library's scanner takes from CMake's FindLibArchive natively. Sets
# zephin_with_archives; the page is not built without them.
set(ZEPHIN_WEB_DEPS ${PROJECT_SOURCE_DIR}/build/web-deps/prefix
    CACHE PATH "Where web/deps/build put the page's libarchive (include/, lib/)")
set(zephin_web_deps_libraries archive z bz2 lzma zstd lz4)
set(zephin_web_deps_found ON)
foreach(library IN LISTS zephin_web_deps_libraries)
  if(NOT EXISTS ${ZEPHIN_WEB_DEPS}/lib/lib${library}.a)
    set(zephin_web_deps_found OFF)
  endif()
endforeach()
if(zephin_web_deps_found AND EXISTS ${ZEPHIN_WEB_DEPS}/include/archive.h)
  set(zephin_with_archives ON)
  foreach(library IN LISTS zephin_web_deps_libraries)
    add_library(zephin_web_${library} STATIC IMPORTED)
    set_target_properties(zephin_web_${library} PROPERTIES
      IMPORTED_LOCATION ${ZEPHIN_WEB_DEPS}/lib/lib${library}.a)
  endforeach()
  add_library(LibArchive::LibArchive INTERFACE IMPORTED)
  target_include_directories(LibArchive::LibArchive INTERFACE ${ZEPHIN_WEB_DEPS}/include)
  target_compile_definitions(LibArchive::LibArchive INTERFACE LIBARCHIVE_STATIC)
  # libarchive first, then the codecs it calls.
  target_link_libraries(LibArchive::LibArchive INTERFACE zephin_web_archive zephin_web_z
                        zephin_web_bz2 zephin_web_lzma zephin_web_zstd zephin_web_lz4)
else()
  # The page reads archives through it alone: no page without it.
  message(FATAL_ERROR
    "The web page reads archives through its own build of libarchive, which is not in "
    "${ZEPHIN_WEB_DEPS}: run web/deps/build first (it needs Debian's clang-19, lld-19, "
    "llvm-19, wasi-libc and dpkg-dev, and fetches the sources with apt-get source).")
endif()
