#!/usr/bin/env bash
# Builds the Windows x86-64 program on Debian: build-windows/src/main/gridmill.exe, one static
# executable that needs no DLL beside it. Sets up the machine first (scripts/setup.sh: MinGW-w64
# with the posix thread model, wine, MinGW's zlib), then builds the target's static libraries
# once into build-windows/deps: libzip, libdeflate and pugixml from Debian's own source packages,
# GoogleTest from /usr/src/googletest. The header-only libraries (Boost.Asio/Beast, nlohmann-json,
# tl-expected, {fmt}) come from Debian's headers through a folder of their own, never through
# /usr/include, whose glibc headers would shadow MinGW's.
# With --tests it also builds the unit tests (run under wine: scripts/test.sh --windows).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=build-windows
deps=$root/$dir/deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
tests=OFF
[ "${1:-}" = --tests ] && tests=ON

scripts/setup.sh

jobs=$(nproc)
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGRIDMILL_WINDOWS_PREFIX="$prefix"
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF)

# The source of one Debian package, unpacked once into build-windows/deps/src/<package>.
debian_source() {
  local package=$1
  if [ ! -d "$deps/src/$package" ]; then
    rm -rf "$deps/src/$package.tmp" && mkdir -p "$deps/src/$package.tmp"
    (cd "$deps/src/$package.tmp" && apt-get source -qq "$package" >/dev/null)
    mv "$(find "$deps/src/$package.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)" "$deps/src/$package"
    rm -rf "$deps/src/$package.tmp"
  fi
  echo "$deps/src/$package"
}

# A CMake project built and installed into the prefix.
cmake_install() {
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" "${cross[@]}" "$@" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

build_dependencies() {
  rm -rf "$prefix" "$deps/build"
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/lib/cmake"

  cmake_install "$(debian_source libzip)" "$deps/build/libzip" \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  # A static libzip needs ZIP_STATIC in its users, and advapi32 after it (zlib comes as the
  # project's own ZLIB::ZLIB, the static library: -lz here would find the DLL's import library).
  sed -i -e 's/^Cflags: \(.*\)$/Cflags: \1 -DZIP_STATIC/' \
         -e 's/^Libs: \(.*\)$/Libs: \1 -ladvapi32/' "$prefix/lib/pkgconfig/libzip.pc"

  # libdeflate 1.14 builds with its own Makefile; only the static library is wanted.
  local deflate
  deflate=$(debian_source libdeflate)
  make -C "$deflate" -s -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-gcc-ar-posix \
    CFLAGS=-O2 libdeflatestatic.lib >/dev/null
  cp "$deflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$deflate/libdeflate.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$prefix
Name: libdeflate
Description: Fast implementation of DEFLATE, zlib and gzip
Version: $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' "$deflate/libdeflate.h")
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
PC

  cmake_install "$(debian_source pugixml)" "$deps/build/pugixml" -DPUGIXML_BUILD_TESTS=OFF
  cmake_install /usr/src/googletest "$deps/build/googletest" -Dgtest_disable_pthreads=OFF

  # Debian's header-only libraries, each through a link of its own, and the CMake packages
  # that name them for the project.
  local headers=$prefix/header-only
  mkdir -p "$headers"
  for h in boost nlohmann tl fmt; do ln -sfn "/usr/include/$h" "$headers/$h"; done
  header_only_package Boost 1.81.0 Boost::headers ""
  header_only_package nlohmann_json 3.11.2 nlohmann_json::nlohmann_json ""
  header_only_package tl-expected 1.0.0 tl::expected ""
  header_only_package fmt 9.1.0 fmt::fmt FMT_HEADER_ONLY=1
}

# Writes a CMake package NAME of version VERSION whose one target TARGET only adds the folder of
# header-only libraries (and the compile definition DEFINE, when given).
header_only_package() {
  local name=$1 version=$2 target=$3 define=$4
  mkdir -p "$prefix/lib/cmake/$name"
  local file=${name,,}  # CMake looks for the lower-case name
  cat >"$prefix/lib/cmake/$name/$file-config.cmake" <<CM
if(NOT TARGET $target)
  add_library($target INTERFACE IMPORTED)
  set_target_properties($target PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$prefix/header-only"
                        INTERFACE_COMPILE_DEFINITIONS "$define")
endif()
CM
  cat >"$prefix/lib/cmake/$name/$file-config-version.cmake" <<CM
set(PACKAGE_VERSION $version)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
CM
}

# The dependencies are built again only when this script or the toolchain file changed.
stamp=$deps/built
if [ ! -f "$stamp" ] || [ "$0" -nt "$stamp" ] || [ "$toolchain" -nt "$stamp" ]; then
  build_dependencies
  touch "$stamp"
fi

# Optimised as the Linux build is (-O2), without its debug information: Windows' tools cannot read
# MinGW's, and a panic report on Windows gives module offsets.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGRIDMILL_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" "${launcher[@]}" \
  -DGRIDMILL_TESTS=$tests -DGRIDMILL_BENCH=OFF >/dev/null
if [ "$tests" = ON ]; then
  # The test programs' tests are listed under wine right after each link: the wine prefix is
  # made once here, before two links can race to make it.
  "$dir/wine-run" wineboot --init
  ninja -C "$dir" -j "$jobs"
else
  ninja -C "$dir" -j "$jobs" gridmill
fi
echo "built $dir/src/main/gridmill.exe"
