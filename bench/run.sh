#!/usr/bin/env bash
# Runs the benchmark suite: gridmill's figures side by side with the tools a user would pick
# instead, on the same generated data in the same run. Prints one table and writes it to
# bench/results/latest.md.
#
#   bench/run.sh [small|full|query|million] [--quick]
#     small    workbooks of 1,000 and 10,000 rows (the default)
#     full     1,000, 10,000 and 100,000 rows, plus a small workbook beside a large untouched
#              sheet
#     (both also load the largest workbook with its date column unstyled)
#     query    only the record queries of GET /api/{table} on 100,000 rows, beside json-server's
#              own query parameters, and the plain list (before and after, when
#              GRIDMILL_BEFORE_BIN names a build of the code before them)
#     million  the load of the 1,000,000-row workbook (1,000,000 people, 100,000 orders, made by
#              gen_workbooks.py) beside the ExcelJS streaming reader and openpyxl's read-only
#              mode, the load of the 100,000-row one, and the GraphQL list of all seven fields of
#              100,000 records beside the REST list; each of ours also for the builds that
#              GRIDMILL_BEFORE_LOAD_BENCH and GRIDMILL_BEFORE_BIN name, when they are set (table:
#              bench/results/million.md)
#     --quick  one measured run per figure, on 1,000 rows only: the smoke run of CI, which only
#              has to finish (its figures mean nothing; its table goes to bench/results/smoke.md)
#
# Environment: GRIDMILL_BIN and GRIDMILL_LOAD_BENCH name built programs to use instead of building
# them into BENCH_BUILD (default build-bench, a release build); BENCH_SKIP_SETUP=1 skips the
# package and npm set-up.
#
# Every server this script starts listens on 127.0.0.1 only and is stopped by its pid when the
# script ends, however it ends. The machine is usually shared: treat differences under ~20 % as
# noise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bench=$root/bench
python=/usr/bin/python3  # Debian's, with python3-openpyxl

mode=${1:-small}
quick=0
[ "${2:-}" = "--quick" ] && quick=1
case "$mode" in
  small) sizes=(1000 10000) ;;
  full) sizes=(1000 10000 100000) ;;
  query) sizes=(100000) ;;
  million) sizes=(100000 1000000) ;;
  *) echo "usage: bench/run.sh [small|full|query|million] [--quick]" >&2; exit 2 ;;
esac
runs=5 list_count=10 get_count=100 create_count=5 wrk_runs=3 wrk_seconds=5 busy_seconds=3
[ "$mode" = million ] && runs=3 list_count=20  # a load of openpyxl's takes about a minute there
if [ "$quick" = 1 ]; then
  sizes=(1000) runs=1 list_count=2 get_count=5 create_count=1 wrk_runs=1 wrk_seconds=1 busy_seconds=1
fi

data=$bench/data
scratch=$data/scratch
results_dir=$bench/results
results=$results_dir/raw-$(date +%Y%m%d-%H%M%S).jsonl
mkdir -p "$data" "$scratch" "$results_dir"

# --- servers: started in the background, stopped by pid on every way out ---------------------

server_pids=()
stop_server() {
  local pid=$1
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
stop_all_servers() {
  for pid in "${server_pids[@]}"; do stop_server "$pid"; done
  server_pids=()
}
trap stop_all_servers EXIT
trap 'exit 130' INT TERM

# Starts a server with its output discarded; its pid lands in $started.
start_server() {
  "$@" >/dev/null 2>&1 &
  started=$!
  server_pids+=("$started")
}

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until the URL answers 200, for at most 120 s; fails when the server died.
wait_until_ready() {
  local url=$1 pid=$2
  for _ in $(seq 1 1200); do
    curl -fs -o /dev/null "$url" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

measure() { "$python" "$bench/measure.py" --results "$results" "$@"; }
note() { echo "== $*" >&2; }

# --- set-up -------------------------------------------------------------------------------------

set_up_packages() {
  [ "${BENCH_SKIP_SETUP:-0}" = 1 ] && return 0
  scripts/setup-bench.sh || note "package set-up failed; rows that need wrk or nginx stay empty"
  if [ ! -d "$bench/node_modules" ] || [ "$bench/package-lock.json" -nt "$bench/node_modules" ]; then
    (cd "$bench" && npm ci --no-audit --no-fund --loglevel=error) ||
      note "npm install failed; the npm peers' rows stay empty"
    touch "$bench/node_modules" 2>/dev/null || true
  fi
}

# A release build at the -O2 of the project's other builds, so that the figures are those of the
# code the tests run.
build_programs() {
  if [ "$mode" = query ] && [ -n "${GRIDMILL_BIN:-}" ]; then
    gridmill=$GRIDMILL_BIN  # the queries need the server alone
    return
  fi
  if [ -n "${GRIDMILL_BIN:-}" ] && [ -n "${GRIDMILL_LOAD_BENCH:-}" ]; then
    gridmill=$GRIDMILL_BIN load_bench=$GRIDMILL_LOAD_BENCH
    return
  fi
  local build=${BENCH_BUILD:-$root/build-bench}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DGRIDMILL_TESTS=OFF >/dev/null
  ninja -C "$build" gridmill load_bench >&2
  gridmill=$build/src/main/gridmill load_bench=$build/bench/load_bench
}

# Makes a workbook (and its JSON twin) unless it exists and is newer than the generator.
generate() {
  local out=$1
  shift
  if [ ! -f "$out" ] || [ "$bench/gen_workbooks.py" -nt "$out" ]; then
    note "generating $(basename "$out")"
    "$python" "$bench/gen_workbooks.py" "$out" "$@"
  fi
}

generate_data() {
  for n in "${sizes[@]}"; do
    generate "$data/people-$n.xlsx" --rows "$n" --json "$data/people-$n.json"
  done
  [ "$quick" = 1 ] && return
  generate "$data/people-$largest-unstyled.xlsx" --rows "$largest" --unstyled
  [ "$mode" = full ] && generate "$data/people-1000-bigorders.xlsx" --rows 1000 --orders 100000
  return 0
}

have_npm_peers() { [ -d "$bench/node_modules/exceljs" ] && [ -d "$bench/node_modules/xlsx" ]; }

# --- in-process figures: load, write-back, the spreadsheet libraries, zlib ----------------------

measure_loads() {
  local n=$1 workbook=$data/people-$1.xlsx
  note "load, $n rows"
  measure repeat --job "load all rows as records (in-process)" \
    --memory-job "load, peak memory (process)" \
    --field "heap_mb:load, heap held by the tables:MB" \
    --field "rss_held_mb:load, memory held after the load (RSS):MB" \
    --tool ours --size "$n" --runs "$runs" -- "$load_bench" load "$workbook"
  measure repeat --job "load all rows as records (in-process)" --memory-job "load, peak memory (process)" \
    --tool openpyxl --size "$n" --runs "$runs" -- "$python" "$bench/peers/python_peers.py" openpyxl-load "$workbook"
  if have_npm_peers; then
    for peer in ExcelJS SheetJS; do
      measure repeat --job "load all rows as records (in-process)" --memory-job "load, peak memory (process)" \
        --tool "$peer" --size "$n" --runs "$runs" -- node "$bench/peers/node_peers.js" "${peer,,}-load" "$workbook"
    done
  fi
  measure zlib --workbook "$workbook" --size "$n" --runs "$runs"
}

measure_saves() {
  local n=$1 workbook=$data/people-$1.xlsx copy=$scratch/save-$1.xlsx
  note "load, change, save, $n rows"
  measure repeat --job "load, change one cell, save" --tool openpyxl --size "$n" --runs "$runs" \
    --scratch-from "$workbook" --scratch "$copy" -- "$python" "$bench/peers/python_peers.py" openpyxl-save "$copy"
  if have_npm_peers; then
    for peer in ExcelJS SheetJS; do
      measure repeat --job "load, change one cell, save" --tool "$peer" --size "$n" --runs "$runs" \
        --scratch-from "$workbook" --scratch "$copy" -- node "$bench/peers/node_peers.js" "${peer,,}-save" "$copy"
    done
  fi
  note "write-back, $n rows"
  measure writeback --job "write-back after one changed record (a number)" --size "$n" --split \
    --load-bench "$load_bench" --workbook "$workbook" --scratch "$scratch/writeback-$n.xlsx" --runs "$runs"
  measure writeback --job "write-back after one changed record (a new text)" --change text \
    --size "$n" --split --load-bench "$load_bench" --workbook "$workbook" \
    --scratch "$scratch/writeback-$n.xlsx" --runs "$runs"
}

# The largest workbook with its date column unstyled; in a full run also the write-back of a small
# sheet beside a large untouched one.
measure_extras() {
  note "load of the unstyled date column, $largest rows"
  measure repeat --job "load, date column unstyled" --tool ours --size "$largest" --runs "$runs" \
    -- "$load_bench" load "$data/people-$largest-unstyled.xlsx"
  [ "$mode" = full ] || return 0
  note "write-back beside a large untouched sheet"
  measure writeback --job "write-back, 1,000 people + 100,000 untouched orders" --size 1000 \
    --load-bench "$load_bench" --workbook "$data/people-1000-bigorders.xlsx" \
    --scratch "$scratch/writeback-bigorders.xlsx" --runs "$runs"
}

# --- HTTP figures -------------------------------------------------------------------------------

measure_ours_over_http() {
  local n=$1 largest=$2 copy=$scratch/served-$1.xlsx port
  cp "$data/people-$n.xlsx" "$copy"
  port=$(free_port)
  note "gridmill over HTTP, $n rows"
  start_server "$gridmill" -file "$copy" -host 127.0.0.1 -port "$port"
  local pid=$started
  if ! wait_until_ready "http://127.0.0.1:$port/health" "$pid"; then
    note "gridmill did not start on $copy"
    stop_server "$pid"
    return
  fi
  measure http --base "http://127.0.0.1:$port" --kind ours --size "$n" \
    --list-count "$list_count" --get-count "$get_count" --create-count "$create_count"
  [ "$n" = "$largest" ] && measure busy --base "http://127.0.0.1:$port" --size "$n" --seconds "$busy_seconds"
  stop_server "$pid"
  measure startup --job "server start-up to first answer" --tool ours --size "$n" --runs "$runs" \
    --url "http://127.0.0.1:$port/health" -- "$gridmill" -file "$copy" -host 127.0.0.1 -port "$port"
}

measure_json_server() {
  local n=$1 copy=$scratch/served-$1.json port
  [ -d "$bench/node_modules/json-server" ] || return 0
  cp "$data/people-$n.json" "$copy"
  port=$(free_port)
  note "json-server over HTTP, $n rows"
  local json_server=("node" "$bench/node_modules/json-server/lib/cli/bin.js" --host 127.0.0.1 --port "$port")
  start_server "${json_server[@]}" "$copy"
  local pid=$started
  if ! wait_until_ready "http://127.0.0.1:$port/people/1" "$pid"; then
    note "json-server did not start on $copy"
    stop_server "$pid"
    return
  fi
  measure http --base "http://127.0.0.1:$port" --kind json-server --size "$n" --json-file "$copy" \
    --list-count "$list_count" --get-count "$get_count" --create-count "$create_count"
  stop_server "$pid"
  cp "$data/people-$n.json" "$copy"
  measure startup --job "server start-up to first answer" --tool json-server --size "$n" --runs "$runs" \
    --url "http://127.0.0.1:$port/people/1" -- "${json_server[@]}" "$copy"
}

# Serves the workbook with the given binary and measures the record queries (or, with
# --plain-list, the plain list alone) under the given tool name.
measure_queries_of() {
  local binary=$1 tool=$2 n=$3 copy=$scratch/query-$3.xlsx port pid
  shift 3
  cp "$data/people-$n.xlsx" "$copy"
  port=$(free_port)
  note "$tool: ${*:-record queries}, $n rows"
  start_server "$binary" -file "$copy" -host 127.0.0.1 -port "$port"
  pid=$started
  if wait_until_ready "http://127.0.0.1:$port/health" "$pid"; then
    measure query --base "http://127.0.0.1:$port" --kind ours --tool "$tool" --size "$n" \
      --pid "$pid" --list-count "$list_count" --get-count "$get_count" "$@"
  else
    note "gridmill did not start on $copy"
  fi
  stop_server "$pid"
}

# The loads of the 100,000- and the 1,000,000-row workbook, ours before and after, the peers on
# the larger; then the two lists of all seven fields of 100,000 records.
measure_million() {
  local n workbook tool binary
  local -a ours=("ours" "$load_bench")
  [ -n "${GRIDMILL_BEFORE_LOAD_BENCH:-}" ] && ours+=("ours before" "$GRIDMILL_BEFORE_LOAD_BENCH")
  for n in "${sizes[@]}"; do
    workbook=$data/people-$n.xlsx
    for ((k = 0; k < ${#ours[@]}; k += 2)); do
      tool=${ours[k]} binary=${ours[k + 1]}
      note "$tool: load, $n rows"
      measure repeat --job "load all rows as records (in-process)" \
        --memory-job "load, peak memory (process)" --tool "$tool" --size "$n" --runs "$runs" \
        -- "$binary" load "$workbook"
    done
  done
  n=${sizes[-1]} workbook=$data/people-${sizes[-1]}.xlsx
  note "openpyxl and ExcelJS: load, $n rows"
  measure repeat --job "load all rows as records (in-process)" --memory-job "load, peak memory (process)" \
    --tool openpyxl --size "$n" --runs "$runs" -- "$python" "$bench/peers/python_peers.py" openpyxl-load "$workbook"
  if have_npm_peers; then
    measure repeat --job "load all rows as records (in-process)" --memory-job "load, peak memory (process)" \
      --tool ExcelJS --size "$n" --runs "$runs" -- node "$bench/peers/node_peers.js" exceljs-load "$workbook"
  fi
  measure_queries_of "$gridmill" ours "${sizes[0]}" --lists
  if [ -n "${GRIDMILL_BEFORE_BIN:-}" ]; then
    measure_queries_of "$GRIDMILL_BEFORE_BIN" "ours before" "${sizes[0]}" --lists
  fi
}

measure_queries() {
  local n=$1 copy=$scratch/query-$1.json port pid
  measure_queries_of "$gridmill" ours "$n"
  measure_queries_of "$gridmill" ours "$n" --plain-list
  if [ -n "${GRIDMILL_BEFORE_BIN:-}" ]; then
    measure_queries_of "$GRIDMILL_BEFORE_BIN" "ours before" "$n" --plain-list
  fi
  [ -d "$bench/node_modules/json-server" ] || return 0
  cp "$data/people-$n.json" "$copy"
  port=$(free_port)
  note "json-server: record queries, $n rows"
  start_server node "$bench/node_modules/json-server/lib/cli/bin.js" --host 127.0.0.1 \
    --port "$port" "$copy"
  pid=$started
  if wait_until_ready "http://127.0.0.1:$port/people/1" "$pid"; then
    measure query --base "http://127.0.0.1:$port" --kind json-server --size "$n" --pid "$pid" \
      --list-count "$list_count" --get-count "$get_count"
  else
    note "json-server did not start on $copy"
  fi
  stop_server "$pid"
}

# GET /health under wrk: ours with its request log line on (standard output to /dev/null), and
# two peers that answer the same body: nginx with its access log on, and a bare Node.js server.
measure_health_load() {
  if ! command -v wrk >/dev/null; then
    note "wrk is not installed; no /health load figures"
    return
  fi
  local port pid copy=$scratch/health.xlsx
  cp "$data/people-1000.xlsx" "$copy"
  port=$(free_port)
  note "/health under wrk"
  start_server "$gridmill" -file "$copy" -host 127.0.0.1 -port "$port"
  pid=$started
  if wait_until_ready "http://127.0.0.1:$port/health" "$pid"; then
    measure wrk --job "/health, wrk -t2 -c64, log line on" --tool ours --runs "$wrk_runs" \
      --duration "$wrk_seconds" --url "http://127.0.0.1:$port/health"
  fi
  stop_server "$pid"
  if command -v nginx >/dev/null || [ -x /usr/sbin/nginx ]; then
    port=$(free_port)
    local prefix=$scratch/nginx
    mkdir -p "$prefix/logs"
    write_nginx_conf "$prefix" "$port"
    start_server "$(command -v nginx || echo /usr/sbin/nginx)" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/logs/error.log"
    pid=$started
    if wait_until_ready "http://127.0.0.1:$port/health" "$pid"; then
      measure wrk --job "/health, wrk -t2 -c64, log line on" --tool nginx --runs "$wrk_runs" \
        --duration "$wrk_seconds" --url "http://127.0.0.1:$port/health"
    fi
    stop_server "$pid"
  fi
  port=$(free_port)
  start_server node "$bench/peers/health_server.js" "$port"
  pid=$started
  if wait_until_ready "http://127.0.0.1:$port/health" "$pid"; then
    measure wrk --job "/health, wrk -t2 -c64, log line on" --tool "node http" --runs "$wrk_runs" \
      --duration "$wrk_seconds" --url "http://127.0.0.1:$port/health"
  fi
  stop_server "$pid"
}

write_nginx_conf() {
  local prefix=$1 port=$2
  cat >"$prefix/nginx.conf" <<EOF
# nginx as the /health peer: its default worker count, the access log written for every request.
daemon off;
worker_processes auto;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log;
events { worker_connections 1024; }
http {
  access_log /dev/null;
  client_body_temp_path $prefix/body;
  proxy_temp_path $prefix/proxy;
  fastcgi_temp_path $prefix/fastcgi;
  uwsgi_temp_path $prefix/uwsgi;
  scgi_temp_path $prefix/scgi;
  server {
    listen 127.0.0.1:$port;
    location = /health { default_type application/json; return 200 '{"status":"ok"}'; }
  }
}
EOF
}

# --- the run ------------------------------------------------------------------------------------

largest=${sizes[${#sizes[@]}-1]}
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
set_up_packages
build_programs
if [ "$mode" = query ]; then
  generate "$data/people-$largest.xlsx" --rows "$largest" --json "$data/people-$largest.json"
  measure_queries "$largest"
elif [ "$mode" = million ]; then
  generate "$data/people-100000.xlsx" --rows 100000 --json "$data/people-100000.json"
  generate "$data/people-1000000.xlsx" --rows 1000000
  measure_million
else
  generate_data
  for n in "${sizes[@]}"; do
    measure_loads "$n"
    measure_saves "$n"
    measure_ours_over_http "$n" "$largest"
    measure_json_server "$n"
  done
  [ "$quick" = 1 ] || measure_extras
  measure_health_load
fi

load_at_end=$(cut -d' ' -f1-3 /proc/loadavg)
table=$results_dir/latest.md
[ "$quick" = 1 ] && table=$results_dir/smoke.md  # a smoke run leaves the last real table alone
[ "$mode" = query ] && table=$results_dir/query.md
[ "$mode" = million ] && table=$results_dir/million.md
measure report --markdown "$table" \
  --title "bench/run.sh $mode${2:+ $2}, $(date -u +%Y-%m-%dT%H:%MZ), commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')" \
  --preamble "Machine: $(nproc) cores, load average $load_at_start at the start and $load_at_end at the end (shared and noisy: differences under ~20 % are noise). Medians of $runs runs after a warm-up; HTTP figures on one keep-alive connection over 127.0.0.1. Raw samples: $(basename "$results")."
echo "written: ${table#"$root"/}" >&2
