#!/usr/bin/env bash
# Checks every name in src/ against the project's one naming convention (.clang-tidy, clang-tidy's
# readability-identifier-naming), over the compile commands of the clang build, and the sources
# built only for Windows over those of the Windows build where it has been made
# (scripts/build-windows.sh); any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/clang-build.sh gridmill
report=build-fuzz/tidy.txt
status=0
tidy() {
  run-clang-tidy-14 -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option "$@" \
    >>"$report" 2>&1 || status=$?
}
: >"$report"
tidy -p build-fuzz "$PWD/src/.*\.cpp\$"
if [ -f build-windows/compile_commands.json ]; then
  # Clang reads MinGW's C++ and Windows headers; its own stand in for GCC's intrinsics.
  mingw=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
  tidy -p build-windows -extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-isystem$mingw \
    -extra-arg=-isystem$mingw/x86_64-w64-mingw32 -extra-arg=-isystem/usr/x86_64-w64-mingw32/include \
    "$PWD/src/.*_windows\.cpp\$"
fi
# Without its colours, so that the search sees each finding's words.
sed -i 's/\x1b\[[0-9;]*m//g' "$report"
if [ "$status" -ne 0 ] || grep -E "(warning|error):" "$report"; then
  [ "$status" -ne 0 ] && tail -20 "$report"
  echo "clang-tidy found the names above outside the convention (.clang-tidy)" >&2
  exit 1
fi
echo "names: every one in src/ follows the convention"
