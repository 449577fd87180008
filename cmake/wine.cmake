# Running the Windows programs on the build machine, under wine: the test programs (and gtest's
# listing of their tests) through the emulator wine-run, and the server for the end-to-end tests
# through the launcher gridmill-wine, which tests use wherever they would run gridmill itself.
# Both use a wine prefix of the build's own (made on first use) and keep wine's debug output
# and its offers to install Mono and Gecko quiet.
find_program(GRIDMILL_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
set(GRIDMILL_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(CONFIGURE OUTPUT ${GRIDMILL_WINE_RUN} @ONLY CONTENT [[#!/bin/sh
export WINEPREFIX="${WINEPREFIX:-@CMAKE_BINARY_DIR@/wine}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec "@GRIDMILL_WINE@" "$@"
]])
file(CHMOD ${GRIDMILL_WINE_RUN} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${GRIDMILL_WINE_RUN})
