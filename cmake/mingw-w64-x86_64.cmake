# Cross-compiling for Windows x86-64 on Debian with MinGW-w64 (the posix thread model, whose
# libstdc++ has std::thread). The target's own libraries are found only in MinGW's root and in
# the prefix that scripts/build-windows.sh fills (GRIDMILL_WINDOWS_PREFIX), never among the
# build machine's: glibc's headers in /usr/include would shadow MinGW's. The program is linked
# statically, so that gridmill.exe runs without any DLL beside it (tests: cmake/wine.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed down to try_compile projects, which see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GRIDMILL_WINDOWS_PREFIX)
if(NOT GRIDMILL_WINDOWS_PREFIX)
  set(GRIDMILL_WINDOWS_PREFIX $ENV{GRIDMILL_WINDOWS_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${GRIDMILL_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${GRIDMILL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "${GRIDMILL_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ZLIB_USE_STATIC_LIBS ON)

# One executable with the C and C++ runtimes and winpthreads inside.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
