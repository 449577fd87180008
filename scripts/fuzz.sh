#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each one for a short while over
# its seed corpus in fuzz/corpus/<target>; any crash, sanitizer report, leak or hang fails the run.
# Usage: scripts/fuzz.sh [seconds per target, default 20] [target...]
# New inputs go to build-fuzz/corpus-work/<target>, and crash inputs to build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
if [ "$#" -eq 0 ]; then
  set -- $(ls fuzz/*.cpp | xargs -n1 basename | sed 's/\.cpp$//')
fi
scripts/clang-build.sh "${@/#/fuzz_}"
mkdir -p build-fuzz/artifacts
# The fuzz build lets undefined behaviour carry on after its report; here the first one stops the run.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for target in "$@"; do
  work="build-fuzz/corpus-work/$target"
  rm -rf "$work" && mkdir -p "$work"
  options=(-max_total_time="$seconds" -timeout=30 -artifact_prefix="build-fuzz/artifacts/$target-")
  # The SQL executor target shares the SQL dictionary.
  dict="fuzz/${target%_exec}.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  corpora=("$work")
  [ -d "fuzz/corpus/$target" ] && corpora+=("fuzz/corpus/$target")
  echo "== $target: ${seconds}s"
  if ! "build-fuzz/fuzz/fuzz_$target" "${options[@]}" "${corpora[@]}" >"build-fuzz/$target.log" 2>&1; then
    tail -n 60 "build-fuzz/$target.log"
    echo "fuzz_$target failed; the input is in build-fuzz/artifacts/" >&2
    exit 1
  fi
  tail -n 1 "build-fuzz/$target.log"
done
