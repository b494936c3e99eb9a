# libarchive's sources for WebAssembly (wasm32-wasi), included by its
# libarchive/CMakeLists.txt ahead of its libraries in the page's build
# (web/deps/build). A page has no disk, users or processes: the disk reader
# and writer, their user and group lookups, the ISO 9660 writer (which
# makes temporary files) and the POSIX child process are left out; a child
# process that cannot be made takes the last one's place, and the
# external-program filters are built against a wait that finds no child.
IF(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  LIST(REMOVE_ITEM libarchive_SOURCES
    archive_read_disk_entry_from_file.c archive_read_disk_posix.c
    archive_read_disk_set_standard_lookup.c archive_write_disk_posix.c
    archive_write_disk_set_standard_lookup.c archive_write_set_format_iso9660.c
    filter_fork_posix.c)
  LIST(APPEND libarchive_SOURCES filter_fork_wasi.c)
  SET_SOURCE_FILES_PROPERTIES(archive_read_support_filter_program.c
    archive_write_add_filter_program.c PROPERTIES
    COMPILE_OPTIONS "-include;${CMAKE_CURRENT_SOURCE_DIR}/wasi_wait.h")
ENDIF()
