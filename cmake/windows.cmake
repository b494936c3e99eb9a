# The Windows build, cross-compiled with MinGW-w64.
#
# Every program is linked statically: zephin.exe needs no DLL but Windows'
# own (no libstdc++, libgcc or winpthread DLLs beside it), and the test
# programs run under wine without a search path.
add_link_options(-static)
# MinGW's own printf, which follows C99: msvcrt's prints "1e-005" for
# "%g" of 1e-5, and the report is relied on byte for byte.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

if(CMAKE_CROSSCOMPILING AND zephin_with_tests)
  # Wine makes its prefix at the first start, which takes up to a minute:
  # once, before the first test program runs (test discovery included).
  add_custom_command(
    OUTPUT ${ZEPHIN_WINEPREFIX}/system.reg
    COMMAND /usr/bin/env WINEPREFIX=${ZEPHIN_WINEPREFIX} WINEDEBUG=-all
            WINEDLLOVERRIDES=mscoree,mshtml= wineboot --init
    COMMAND /usr/bin/env WINEPREFIX=${ZEPHIN_WINEPREFIX} wineserver --wait
    COMMENT "Making the wine prefix for the tests"
    VERBATIM)
  add_custom_target(wine_prefix DEPENDS ${ZEPHIN_WINEPREFIX}/system.reg)
endif()
