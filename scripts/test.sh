#!/usr/bin/env bash
# Sets up the machine, builds gridmill and runs every test (unit and end-to-end) with ctest.
# With --sanitize the same tests run on the AddressSanitizer + UndefinedBehaviorSanitizer build;
# with --thread the concurrent-clients test runs against the ThreadSanitizer build of the server,
# and the unit tests that read sheets or deflate a written sheet's runs on several threads run in
# that build too. With --windows the unit and end-to-end tests run against the Windows
# program under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --windows ]; then
  scripts/build-windows.sh --tests
  # Each unit test program runs whole, once: under wine a process start costs a second or more,
  # which ctest would pay for every test.
  failed=0
  for unit in build-windows/unit_*.exe; do
    build-windows/wine-run "$unit" --gtest_brief=1 || failed=1
  done
  ctest --test-dir build-windows --output-on-failure -j2 -L e2e || failed=1
  exit "$failed"
fi
scripts/setup.sh
scripts/build.sh "$@"
case "${1:-}" in
  --sanitize)
    # The unit and end-to-end tests; the pages and the benchmark smoke run on the plain build.
    ctest --test-dir build-sanitize --output-on-failure -j2 -L "unit|e2e"
    ;;
  --thread)
    # Every report goes to a file of its own, so that one found by a server that a test killed
    # still fails the run. setarch -R: the race checker needs the fixed memory layout that some
    # kernels' address randomisation breaks.
    reports="$PWD/build-tsan/reports"
    rm -rf "$reports" && mkdir -p "$reports"
    (cd tests/e2e &&
      GRIDMILL_BIN="$PWD/../../build-tsan/src/main/gridmill" \
      TSAN_OPTIONS="log_path=$reports/tsan second_deadlock_stack=1" \
      setarch "$(uname -m)" -R /usr/bin/python3 -m pytest -q -p no:cacheprovider \
        test_reliability.py -k concurrent_clients)
    # The sheets read on several threads, a large sheet inflated ahead of its read, and the runs
    # of a written sheet deflated on several.
    for unit in "unit_xlsx SheetStretches.*:Reader.DamagedZipEntryIsAnErrorNotACrash" \
      "unit_xlsx SegmentedWrite.*" "unit_excel ReadTable.*"; do
      read -r binary filter <<<"$unit"
      TSAN_OPTIONS="log_path=$reports/tsan" setarch "$(uname -m)" -R \
        "build-tsan/$binary" --gtest_filter="$filter" --gtest_brief=1
    done
    if compgen -G "$reports/tsan*" >/dev/null; then
      cat "$reports"/tsan*
      echo "ThreadSanitizer reported the races above" >&2
      exit 1
    fi
    ;;
  *)
    ctest --test-dir build --output-on-failure -j2
    ;;
esac
