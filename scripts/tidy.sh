#!/usr/bin/env bash
# Checks every name in src/ against the project's one naming convention (.clang-tidy, clang-tidy's
# readability-identifier-naming), over the compile commands of the clang build; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/clang-build.sh gridmill
report=build-fuzz/tidy.txt
status=0
run-clang-tidy-14 -p build-fuzz -j "$(nproc)" -quiet \
  -extra-arg=-Wno-unknown-warning-option "$PWD/src/.*\.cpp\$" >"$report" 2>&1 || status=$?
# Without its colours, so that the search sees each finding's words.
sed -i 's/\x1b\[[0-9;]*m//g' "$report"
if [ "$status" -ne 0 ] || grep -E "(warning|error):" "$report"; then
  [ "$status" -ne 0 ] && tail -20 "$report"
  echo "clang-tidy found the names above outside the convention (.clang-tidy)" >&2
  exit 1
fi
echo "names: every one in src/ follows the convention"
