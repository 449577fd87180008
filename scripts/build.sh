#!/usr/bin/env bash
# Configures and builds gridmill into a build folder: build/ (release with debug info), or
# build-sanitize/ (AddressSanitizer and UndefinedBehaviorSanitizer) with --sanitize, or
# build-tsan/ (ThreadSanitizer; the server binary and the unit tests of the threaded sheet reading
# and writing) with --thread.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
flags=()
targets=()
case "${1:-}" in
  --sanitize)
    dir=build-sanitize
    flags=(-DGRIDMILL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    ;;
  --thread)
    # Optimised: the race checks slow every memory access, and the concurrency test is long.
    dir=build-tsan
    flags=(-DGRIDMILL_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIDMILL_TESTS=ON
           -DGRIDMILL_BENCH=OFF)
    targets=(gridmill unit_xlsx unit_excel)
    ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
ninja -C "$dir" "${targets[@]}"
