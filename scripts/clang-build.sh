#!/usr/bin/env bash
# Builds the given targets with clang into build-fuzz/, the build the fuzz targets use
# (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer's instrumentation). Clang also checks
# the lock annotations there (-Wthread-safety, warnings as errors).
# Usage: scripts/clang-build.sh target...
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DGRIDMILL_FUZZ=ON \
  -DGRIDMILL_TESTS=OFF >/dev/null
ninja -C build-fuzz "$@"
