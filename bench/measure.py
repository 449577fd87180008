#!/usr/bin/env python3
"""The measuring side of bench/run.sh: runs one group of measurements and appends its results,
one JSON object a line, to the results file; `report` turns the file into the table.

Each result is {"job", "size", "tool", "unit", "samples"} or, for a row that could not be
measured, {"job", "size", "tool", "status"} ("not built yet" when the server answers 404/405,
"failed: ..." otherwise). Times are kept in seconds, memory in MiB, rates in requests/s.

Subcommands (see run.sh for the calls):
  repeat   run a command in a fresh process per sample (after a warm-up) and keep the figures
           it prints as JSON: seconds, cpu_seconds, peak_rss_mb and the others named with --field
  writeback  load_bench's write-back figures (flush, and its split into phases)
  http     the HTTP figures of one server: list, get by id, SQL/filter, GraphQL, create
  query    GET with query parameters (filter, sorted page, count), or the plain list alone
  startup  start a server and time it to its first answer, stopping it by its pid
  wrk      /health under load with wrk, bounded in time
  busy     /health latency while other requests keep the engine lock taken
  zlib     the lower bound of the file work (inflate, inflate + deflate) with bare zlib
  report   print the table and write it as Markdown
"""

import argparse
import http.client
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

NOT_BUILT = "not built yet"


# --- results file -----------------------------------------------------------------------------

def record(args, job, tool, samples, unit="s", size=None):
    entry = {"job": job, "size": args.size if size is None else size, "tool": tool,
             "unit": unit, "samples": samples}
    with open(args.results, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def record_status(args, job, tool, status, size=None):
    entry = {"job": job, "size": args.size if size is None else size, "tool": tool,
             "status": status}
    with open(args.results, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")
    print(f"  {job} [{tool}]: {status}", file=sys.stderr)


# --- repeat: one process per sample ----------------------------------------------------------

def run_json(command):
    """Runs a command that prints one JSON line; gives its figures or {"error": ...}."""
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    for line in reversed(done.stdout.splitlines()):
        if line.startswith("{"):
            return json.loads(line)
    return {"error": (done.stderr.strip() or f"exit status {done.returncode}")[-300:]}


def repeat(args):
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    fields = {"seconds": (args.job, "s"), "cpu_seconds": (f"{args.job}, CPU time", "s")}
    if args.memory_job:
        fields["peak_rss_mb"] = (args.memory_job, "MB")
    for field in args.field or []:
        key, job, unit = field.split(":", 2)
        fields[key] = (job, unit)
    if args.scratch_from:
        copy_file(args.scratch_from, args.scratch)
    warm = run_json(command)
    if "error" in warm:
        for job, _ in fields.values():
            record_status(args, job, args.tool, describe_failure(warm["error"]))
        return
    runs = args.runs if warm.get("seconds", 0) < args.slow else min(args.runs, 3)
    samples = {key: [] for key in fields}
    for _ in range(runs):
        if args.scratch_from:
            copy_file(args.scratch_from, args.scratch)
        figures = run_json(command)
        for key in fields:
            if key in figures:
                samples[key].append(figures[key])
    for key, (job, unit) in fields.items():
        if samples[key]:
            record(args, job, args.tool, samples[key], unit)


def copy_file(source, target):
    with open(source, "rb") as src, open(target, "wb") as dst:
        dst.write(src.read())


# --- in-process write-back figures (load_bench flush / split) --------------------------------

def writeback(args):
    copy_file(args.workbook, args.scratch)
    flush = run_json([args.load_bench, "flush", args.scratch, str(args.runs), args.change])
    if "error" in flush:
        record_status(args, args.job, "ours", describe_failure(flush["error"]))
    else:
        record(args, args.job, "ours", flush["samples"])
        record(args, f"{args.job}, CPU time", "ours", flush["cpu"])
    if not args.split:
        return
    copy_file(args.workbook, args.scratch)
    split = run_json([args.load_bench, "split", args.scratch, str(args.runs), args.change])
    for phase in SPLIT_PHASES:
        job = f"{args.job}: {phase}"
        if "error" in split:
            record_status(args, job, "ours", describe_failure(split["error"]))
        else:
            record(args, job, "ours", split[phase])


# load_bench split's phases of a write-back, in order.
SPLIT_PHASES = ("serialise", "encode", "compress", "assemble", "write", "fsync")


def describe_failure(message):
    return NOT_BUILT if "not implemented" in message else f"failed: {message}"


# --- HTTP ------------------------------------------------------------------------------------

class Client:
    """One keep-alive connection to a server on the loopback interface."""

    def __init__(self, base):
        url = urllib.parse.urlparse(base)
        self.host, self.port = url.hostname, url.port
        self.connection = http.client.HTTPConnection(self.host, self.port, timeout=120)

    def request(self, method, path, body=None):
        """Gives (status, body bytes, seconds from sending to the last byte of the answer)."""
        headers = {"Content-Type": "application/json"} if body is not None else {}
        data = json.dumps(body).encode() if body is not None else None
        for attempt in range(2):
            try:
                start = time.perf_counter()
                self.connection.request(method, path, body=data, headers=headers)
                response = self.connection.getresponse()
                payload = response.read()
                return response.status, payload, time.perf_counter() - start
            except (http.client.HTTPException, ConnectionError):
                self.connection.close()  # the server closed an idle connection: open another
                self.connection = http.client.HTTPConnection(self.host, self.port, timeout=120)
                if attempt:
                    raise
        raise AssertionError("unreachable")


def timed_requests(args, client, job, tool, method, path, body_of, count, warmup=2):
    """Times count requests after a warm-up; records them, or why they could not be timed."""
    samples = []
    for i in range(warmup + count):
        try:
            status, payload, seconds = client.request(method, path, body_of(i) if body_of else None)
        except (OSError, http.client.HTTPException) as e:
            record_status(args, job, tool, f"failed: {e or type(e).__name__}")
            return None
        if status in (404, 405) and not is_record_lookup_miss(payload):
            record_status(args, job, tool, NOT_BUILT)
            return None
        if status >= 300 or payload.startswith(b'{"data":null'):
            record_status(args, job, tool, f"failed: {status} {payload[:120].decode(errors='replace')}")
            return None
        if i >= warmup:
            samples.append(seconds)
    record(args, job, tool, samples)
    return samples


def is_record_lookup_miss(payload):
    """A 404 of an existing route ("record not found") is an error of the bench, not a missing route."""
    return b"record not found" in payload


def new_person(i):
    return {"name": "Bench Person", "email": f"bench{i}@example.com", "age": 40, "score": 12.5,
            "joined": "2026-01-01", "active": "yes"}


def http_figures(args):
    client = Client(args.base)
    ours = args.kind == "ours"
    tool = "ours" if ours else "json-server"
    middle = args.size // 2
    email = middle_email(args.size)
    timed_requests(args, client, "GET whole list, 1 connection", tool, "GET",
                   "/api/people" if ours else "/people", None, args.list_count)
    timed_requests(args, client, "GET by id", tool, "GET",
                   f"/api/people/{middle}" if ours else f"/people/{middle}", None, args.get_count)
    if ours:
        query = {"query": f"SELECT * FROM people WHERE email = '{email}'"}
        timed_requests(args, client, "SELECT ... WHERE (one match of all)", tool, "POST",
                       "/api/sql", lambda _: query, args.get_count)
        graphql = {"query": "{ list_people { id name email } }"}
        timed_requests(args, client, "GraphQL list, 3 fields", tool, "POST", "/graphql",
                       lambda _: graphql, args.list_count)
        get = {"query": f'{{ get_people(id: "{middle}") {{ id name email }} }}'}
        timed_requests(args, client, "GraphQL get by id", tool, "POST", "/graphql",
                       lambda _: get, args.get_count)
    else:
        timed_requests(args, client, "SELECT ... WHERE (one match of all)", tool, "GET",
                       f"/people?email={urllib.parse.quote(email)}", None, args.get_count)
    timed_requests(args, client, "POST create (with write-back)", tool, "POST",
                   "/api/people" if ours else "/people", new_person, args.create_count, warmup=1)
    if not ours and args.json_file:
        creates_waiting_for_file(args, client)


def middle_email(size):
    """The e-mail of the middle record, as bench/gen_workbooks.py writes it."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import gen_workbooks
    return gen_workbooks.person(size // 2)["email"]


def creates_waiting_for_file(args, client):
    """json-server answers a create before its file is written; here the time runs until the
    file has been replaced (it writes a temporary file and renames it over the old one)."""
    samples = []
    for i in range(1 + args.create_count):
        before = os.stat(args.json_file).st_ino
        start = time.perf_counter()
        try:
            status, _, _ = client.request("POST", "/people", new_person(10_000_000 + i))
        except (OSError, http.client.HTTPException) as e:
            status = f"{e or type(e).__name__}"
        if status != 201:
            record_status(args, "POST create, file written", "json-server", f"failed: {status}")
            return
        while os.stat(args.json_file).st_ino == before:
            if time.perf_counter() - start > 60:
                record_status(args, "POST create, file written", "json-server",
                              "failed: the file was not rewritten within 60 s")
                return
            time.sleep(0.0005)
        if i > 0:
            samples.append(time.perf_counter() - start)
    record(args, "POST create, file written", "json-server", samples)


# --- record queries --------------------------------------------------------------------------

Q_EQUAL = "query: equality filter, one match of all"  # indexed from its second request on
Q_SORTED_FIRST = "query: page of 100 sorted by a text column, first request after a change"
Q_SORTED_AGAIN = "query: page of 100 sorted by a text column, repeated"
Q_COUNT = "query: filter selecting a third, first 10 and X-Total-Count"
Q_COUNT_ONLY = "query: filter selecting a third, X-Total-Count alone (_limit=0)"


def query_figures(args):
    """GET /api/people with query parameters, and json-server with its own (the same names for
    pages and sorting: _sort, _page, _limit). The first request after a change is timed after an
    untimed change of one record, so that no sorted order is left over from the last one. With
    --pid each figure is given twice: wall-clock time, and the processor time the server's
    threads spent on the request (`, server CPU time`), which the other users of a shared machine
    move far less."""
    client = Client(args.base)
    ours = args.kind == "ours"
    tool = args.tool or ("ours" if ours else "json-server")
    base = "/api/people" if ours else "/people"
    if args.plain_list:
        timed_queries(args, client, LIST, tool, base, args.list_count)
        return
    if args.lists:
        timed_lists(args, client, tool, base)
        return
    email = urllib.parse.quote(middle_email(args.size))
    if not check_query(args, client, tool, f"{base}?email={email}", 1):
        return
    timed_queries(args, client, Q_EQUAL, tool, f"{base}?email={email}", args.get_count)
    page = f"{base}?_sort=name&_page={args.size // 200 + 1}&_limit=100"
    change = ("PUT", f"{base}/1") if ours else ("PATCH", f"{base}/1")
    timed_queries(args, client, Q_SORTED_FIRST, tool, page, args.list_count,
                  before=lambda i: client.request(change[0], change[1], {"age": 18 + i % 60}))
    timed_queries(args, client, Q_SORTED_AGAIN, tool, page, args.get_count)
    timed_queries(args, client, Q_COUNT, tool, f"{base}?active=no&_limit=10", args.get_count)
    if ours:
        timed_queries(args, client, Q_COUNT_ONLY, tool, f"{base}?active=no&_limit=0",
                      args.get_count)


def check_query(args, client, tool, path, expected):
    """Whether the server filters: the equality filter answers exactly the expected records."""
    status, payload, _ = client.request("GET", path)
    if status == 200 and len(json.loads(payload)) == expected:
        return True
    record_status(args, Q_EQUAL, tool, f"failed: {status}, {len(payload)} bytes for {path}")
    return False


def server_cpu_seconds(pid):
    """The processor time all threads of the process have used so far (from schedstat, in ns)."""
    total = 0
    task_dir = f"/proc/{pid}/task"
    for task in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{task}/schedstat", encoding="ascii") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def timed_lists(args, client, tool, base):
    """The same seven fields of every record through REST and through GraphQL, the two requests
    taking turns so that both meet the same load of a shared machine."""
    graphql = {"query": "{ list_people { id name email age score joined active } }"}
    jobs = [(LIST, "GET", base, None), (GRAPHQL_LIST_ALL, "POST", "/graphql", graphql)]
    wall = {job: [] for job, *_ in jobs}
    cpu = {job: [] for job, *_ in jobs}
    for i in range(2 + args.list_count):
        for job, method, path, body in jobs:
            start_cpu = server_cpu_seconds(args.pid) if args.pid else 0
            try:
                status, payload, seconds = client.request(method, path, body)
            except (OSError, http.client.HTTPException) as e:
                record_status(args, job, tool, f"failed: {e or type(e).__name__}")
                return
            if status != 200 or payload.startswith(b'{"data":null'):
                record_status(args, job, tool, f"failed: {status} {payload[:120]!r}")
                return
            if i >= 2:
                wall[job].append(seconds)
                if args.pid:
                    cpu[job].append(server_cpu_seconds(args.pid) - start_cpu)
    for job, *_ in jobs:
        record(args, job, tool, wall[job])
        if cpu[job]:
            record(args, f"{job}, server CPU time", tool, cpu[job])


def timed_queries(args, client, job, tool, path, count, warmup=2, before=None):
    """Times GET path count times after a warm-up (before(i) runs untimed ahead of each); with
    --pid also the server's processor time per request."""
    wall, cpu = [], []
    for i in range(warmup + count):
        if before:
            before(i)
        start_cpu = server_cpu_seconds(args.pid) if args.pid else 0
        try:
            status, payload, seconds = client.request("GET", path)
        except (OSError, http.client.HTTPException) as e:
            record_status(args, job, tool, f"failed: {e or type(e).__name__}")
            return
        if status != 200:
            record_status(args, job, tool, f"failed: {status} {payload[:120]!r}")
            return
        if i >= warmup:
            wall.append(seconds)
            if args.pid:
                cpu.append(server_cpu_seconds(args.pid) - start_cpu)
    record(args, job, tool, wall)
    if cpu:
        record(args, f"{job}, server CPU time", tool, cpu)


# --- start-up --------------------------------------------------------------------------------

def startup(args):
    """Starts the server runs + 1 times and times each start to its first good answer."""
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    samples = []
    for i in range(args.runs + 1):
        seconds = time_to_first_answer(command, args.url)
        if seconds is None:
            record_status(args, args.job, args.tool, "failed: no answer within 120 s")
            return
        if i > 0:
            samples.append(seconds)
    record(args, args.job, args.tool, samples)


def time_to_first_answer(command, url):
    parsed = urllib.parse.urlparse(url)
    start = time.perf_counter()
    server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.perf_counter() - start < 120:
            if server.poll() is not None:
                return None
            try:
                connection = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=5)
                connection.request("GET", parsed.path)
                if connection.getresponse().status == 200:
                    return time.perf_counter() - start
            except OSError:
                time.sleep(0.002)
        return None
    finally:
        server.terminate()  # this process's own child, stopped by its pid
        try:
            server.wait(timeout=15)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


# --- wrk ---------------------------------------------------------------------------------------

def wrk(args):
    rates, medians = [], []
    for i in range(args.runs + 1):
        duration = args.duration if i > 0 else 1  # the first, short run warms the server up
        done = subprocess.run(["wrk", "-t2", "-c64", f"-d{duration}s", "--latency", args.url],
                              capture_output=True, text=True, check=False)
        rate = re.search(r"Requests/sec:\s+([\d.]+)", done.stdout)
        median = re.search(r"^\s+50%\s+([\d.]+)(us|ms|s)\s*$", done.stdout, re.M)
        non2xx = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", done.stdout)
        if not rate or non2xx:
            record_status(args, args.job, args.tool,
                          f"failed: {(done.stderr or done.stdout).strip()[-160:]}")
            return
        if i > 0:
            rates.append(float(rate.group(1)))
            medians.append(float(median.group(1)) * {"us": 1e-6, "ms": 1e-3, "s": 1}[median.group(2)])
    record(args, args.job, args.tool, rates, unit="req/s")
    record(args, args.job + ": median latency", args.tool, medians)


# --- /health while the engine lock is held ---------------------------------------------------

def busy(args):
    """Times /health on its own, then while another connection keeps sending requests that hold
    the engine lock (creates, which write back; listings when creates are not built yet)."""
    record(args, "/health latency, idle server", "ours", health_latencies(args.base, 1.0))
    lock_holder = request_holding_the_lock(args.base)
    if lock_holder is None:
        record_status(args, "/health latency while creates hold the engine lock", "ours", NOT_BUILT)
        return
    stop = threading.Event()

    def hold_the_lock():
        holder = Client(args.base)
        method, path = lock_holder
        i = 1
        while not stop.is_set():
            try:
                holder.request(method, path, new_person(i) if method == "POST" else None)
            except (OSError, http.client.HTTPException):
                return
            i += 1

    worker = threading.Thread(target=hold_the_lock, daemon=True)
    worker.start()
    time.sleep(0.2)
    try:
        busy_samples = health_latencies(args.base, args.seconds)
    finally:
        stop.set()
        worker.join(timeout=120)
    what = "creates" if lock_holder[0] == "POST" else "listings"
    record(args, f"/health latency while {what} hold the engine lock", "ours", busy_samples)


def request_holding_the_lock(base):
    """A create when the route exists, else a listing; None when neither answers yet."""
    client = Client(base)
    if client.request("POST", "/api/people", new_person(0))[0] < 300:
        return ("POST", "/api/people")
    if client.request("GET", "/api/people")[0] < 300:
        return ("GET", "/api/people")
    return None


def health_latencies(base, seconds):
    """/health every 10 ms for the given time, on one connection."""
    client = Client(base)
    samples = []
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        _, _, latency = client.request("GET", "/health")
        samples.append(latency)
        time.sleep(0.01)
    return samples


# --- zlib --------------------------------------------------------------------------------------

def zlib_bounds(args):
    here = os.path.dirname(os.path.abspath(__file__))
    command = [sys.executable, os.path.join(here, "peers", "python_peers.py"), "zlib", args.workbook]
    samples = {"inflate_people": [], "round_trip_1": [], "round_trip_6": []}
    for i in range(args.runs + 1):
        figures = run_json(command)
        if "error" in figures:
            record_status(args, "zlib lower bound", "zlib", f"failed: {figures['error']}")
            return
        if i > 0:
            for key in samples:
                samples[key].append(figures[key])
    record(args, "inflate the people sheet part", "zlib", samples["inflate_people"])
    record(args, "inflate + deflate every sheet part, level 1", "zlib", samples["round_trip_1"])
    record(args, "inflate + deflate every sheet part, level 6", "zlib", samples["round_trip_6"])


# --- report ------------------------------------------------------------------------------------

# The table's rows: (label, our job, peer tool, peer job, peer as shown). A peer is often the same
# job run by another tool; None: a figure of ours without a peer. The ratio says how many times
# better ours is: for times and memory less is better, for rates more.
LOAD = "load all rows as records (in-process)"
PEAK = "load, peak memory (process)"
WRITE_BACK = "write-back after one changed record (a number)"
WRITE_BACK_TEXT = "write-back after one changed record (a new text)"
SAVE = "load, change one cell, save"
LIST = "GET whole list, 1 connection"
GRAPHQL_LIST_ALL = "GraphQL list, all 7 fields"
CREATE = "POST create (with write-back)"
FILE_WRITTEN = "POST create, file written"
SQL = "SELECT ... WHERE (one match of all)"
WRK = "/health, wrk -t2 -c64, log line on"
IDLE_HEALTH = "/health latency, idle server"
PAIRS = [
    (LOAD, LOAD, "ExcelJS", LOAD, "ExcelJS (streaming reader)"),
    (LOAD, LOAD, "openpyxl", LOAD, "openpyxl (read-only)"),
    (LOAD, LOAD, "SheetJS", LOAD, "SheetJS"),
    (LOAD, LOAD, "zlib", "inflate the people sheet part", "zlib: inflate the people sheet part"),
    (f"{LOAD}, CPU time", f"{LOAD}, CPU time", "ExcelJS", f"{LOAD}, CPU time",
     "ExcelJS (streaming reader)"),
    (f"{LOAD}, CPU time", f"{LOAD}, CPU time", "openpyxl", f"{LOAD}, CPU time",
     "openpyxl (read-only)"),
    (f"{LOAD}, CPU time", f"{LOAD}, CPU time", "SheetJS", f"{LOAD}, CPU time", "SheetJS"),
    (PEAK, PEAK, "ExcelJS", PEAK, "ExcelJS (streaming reader)"),
    (PEAK, PEAK, "openpyxl", PEAK, "openpyxl (read-only)"),
    (PEAK, PEAK, "SheetJS", PEAK, "SheetJS"),
    ("load, heap held by the tables", "load, heap held by the tables", None, None, None),
    ("load, memory held after the load (RSS)", "load, memory held after the load (RSS)",
     None, None, None),
    ("load, date column styled vs unstyled", LOAD, "ours", "load, date column unstyled",
     "ours: the same sheet, date column unstyled"),
    ("load, date column styled vs unstyled, CPU time", f"{LOAD}, CPU time", "ours",
     "load, date column unstyled, CPU time", "ours: the same sheet, date column unstyled"),
    ("server start-up to first answer", "server start-up to first answer", "json-server",
     "server start-up to first answer", "json-server"),
    (WRITE_BACK, WRITE_BACK, "json-server", FILE_WRITTEN, "json-server: create, file written"),
    (WRITE_BACK, WRITE_BACK, "SheetJS", SAVE, "SheetJS: load, change, save"),
    (WRITE_BACK, WRITE_BACK, "ExcelJS", SAVE, "ExcelJS: load, change, save"),
    (WRITE_BACK, WRITE_BACK, "openpyxl", SAVE, "openpyxl: load, change, save"),
    (WRITE_BACK, WRITE_BACK, "zlib", "inflate + deflate every sheet part, level 1",
     "zlib: inflate + deflate sheets, level 1"),
    (WRITE_BACK, WRITE_BACK, "zlib", "inflate + deflate every sheet part, level 6",
     "zlib: inflate + deflate sheets, level 6"),
    (f"{WRITE_BACK}, CPU time", f"{WRITE_BACK}, CPU time", "SheetJS", f"{SAVE}, CPU time",
     "SheetJS: load, change, save"),
    (f"{WRITE_BACK}, CPU time", f"{WRITE_BACK}, CPU time", "ExcelJS", f"{SAVE}, CPU time",
     "ExcelJS: load, change, save"),
    (f"{WRITE_BACK}, CPU time", f"{WRITE_BACK}, CPU time", "openpyxl", f"{SAVE}, CPU time",
     "openpyxl: load, change, save"),
    *[(f"{WRITE_BACK}: {phase}", f"{WRITE_BACK}: {phase}", None, None, None)
      for phase in SPLIT_PHASES],
    (WRITE_BACK_TEXT, WRITE_BACK_TEXT, "ours", WRITE_BACK, "ours: a number changed"),
    (f"{WRITE_BACK_TEXT}, CPU time", f"{WRITE_BACK_TEXT}, CPU time", "ours",
     f"{WRITE_BACK}, CPU time", "ours: a number changed"),
    *[(f"{WRITE_BACK_TEXT}: {phase}", f"{WRITE_BACK_TEXT}: {phase}", None, None, None)
      for phase in SPLIT_PHASES],
    ("write-back, 1,000 people + 100,000 untouched orders",
     "write-back, 1,000 people + 100,000 untouched orders", "ours", WRITE_BACK,
     "ours: 1,000 people + 100 orders"),
    ("write-back, 1,000 people + 100,000 untouched orders, CPU time",
     "write-back, 1,000 people + 100,000 untouched orders, CPU time", "ours",
     f"{WRITE_BACK}, CPU time", "ours: 1,000 people + 100 orders"),
    (LIST, LIST, "json-server", LIST, "json-server"),
    ("GET by id", "GET by id", "json-server", "GET by id", "json-server"),
    (SQL, SQL, "json-server", SQL, "json-server: GET ?email= filter"),
    ("GraphQL list, 3 fields", "GraphQL list, 3 fields", "ours", LIST,
     "ours: REST list, 7 fields"),
    ("GraphQL get by id", "GraphQL get by id", "ours", "GET by id", "ours: REST get by id"),
    *[(job, job, tool, peer_job, name)
      for suffix in ["", ", server CPU time"]
      for job, tool, peer_job, name in [
          (GRAPHQL_LIST_ALL + suffix, "ours", LIST + suffix, "ours: REST list, 7 fields"),
          (GRAPHQL_LIST_ALL + suffix, "ours before", GRAPHQL_LIST_ALL + suffix,
           "ours before (GRIDMILL_BEFORE_BIN)")]],
    (LOAD, LOAD, "ours before", LOAD, "ours before"),
    (f"{LOAD}, CPU time", f"{LOAD}, CPU time", "ours before", f"{LOAD}, CPU time",
     "ours before"),
    (PEAK, PEAK, "ours before", PEAK, "ours before"),
    (CREATE, CREATE, "json-server", CREATE, "json-server (answers before its file write)"),
    (CREATE, CREATE, "json-server", FILE_WRITTEN, "json-server: create, file written"),
    (CREATE, CREATE, "ours", WRITE_BACK_TEXT, "ours: the write-back alone (a new text)"),
    (LIST, LIST, "ours before", LIST, "ours before (GRIDMILL_BEFORE_BIN)"),
    (Q_EQUAL, Q_EQUAL, "json-server", Q_EQUAL, "json-server: ?email="),
    (Q_SORTED_FIRST, Q_SORTED_FIRST, "json-server", Q_SORTED_FIRST,
     "json-server: ?_sort=name&_page=&_limit=100"),
    (Q_SORTED_AGAIN, Q_SORTED_AGAIN, "json-server", Q_SORTED_AGAIN,
     "json-server: ?_sort=name&_page=&_limit=100"),
    (Q_COUNT, Q_COUNT, "json-server", Q_COUNT, "json-server: ?active=no&_limit=10"),
    (Q_COUNT_ONLY, Q_COUNT_ONLY, "ours", Q_COUNT, "ours: the same filter, first 10"),
    *[(f"{job}, server CPU time", f"{job}, server CPU time", peer, f"{peer_job}, server CPU time",
       name)
      for job, peer, peer_job, name in [
          (LIST, "ours before", LIST, "ours before (GRIDMILL_BEFORE_BIN)"),
          (Q_EQUAL, "json-server", Q_EQUAL, "json-server: ?email="),
          (Q_SORTED_FIRST, "json-server", Q_SORTED_FIRST, "json-server"),
          (Q_SORTED_AGAIN, "json-server", Q_SORTED_AGAIN, "json-server"),
          (Q_COUNT, "json-server", Q_COUNT, "json-server"),
          (Q_COUNT_ONLY, "ours", Q_COUNT, "ours: the same filter, first 10")]],
    (WRK, WRK, "nginx", WRK, "nginx"),
    (WRK, WRK, "node http", WRK, "bare Node.js http"),
    (f"{WRK}: median latency", f"{WRK}: median latency", "nginx", f"{WRK}: median latency",
     "nginx"),
    ("/health latency while creates hold the engine lock",
     "/health latency while creates hold the engine lock", "ours", IDLE_HEALTH,
     "ours: idle server"),
    ("/health latency while listings hold the engine lock",
     "/health latency while listings hold the engine lock", "ours", IDLE_HEALTH,
     "ours: idle server"),
]


def load_results(path):
    results = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    entry = json.loads(line)
                    results[(entry["job"], entry["size"], entry["tool"])] = entry
    return results


def median(entry):
    return statistics.median(entry["samples"])


def show(entry):
    if entry is None:
        return "—"
    if "status" in entry:
        return entry["status"]
    samples, unit = entry["samples"], entry["unit"]
    scale, suffix = display_scale(median(entry), unit)
    text = f"{number(median(entry) / scale)} {suffix}"
    if len(samples) > 1:
        text += f" ({number(min(samples) / scale)}–{number(max(samples) / scale)})"
    return text


def display_scale(value, unit):
    """The divisor and the unit shown for a figure (the spread is shown in the same unit)."""
    if unit == "s":
        if value >= 1:
            return 1, "s"
        return (1e-3, "ms") if value >= 1e-3 else (1e-6, "µs")
    if unit == "req/s":
        return 1e3, "k req/s"
    return 1, unit


def number(x):
    return f"{x:.3g}" if x < 1000 else f"{x:.0f}"


def ratio(ours, peer):
    """How many times better ours is: >1 better, <1 worse."""
    if not ours or not peer or "samples" not in ours or "samples" not in peer:
        return ""
    a, b = median(ours), median(peer)
    if a <= 0 or b <= 0:
        return ""
    better = a / b if ours["unit"] == "req/s" else b / a
    return f"{better:.2f}×"


def size_key(size):
    return (0, size) if isinstance(size, int) else (1, str(size))


def table_rows(results):
    sizes = sorted({key[1] for key in results}, key=size_key)
    rows = []
    for label, our_job, peer_tool, peer_job, peer_name in PAIRS:
        for size in sizes:
            ours = results.get((our_job, size, "ours"))
            peer = results.get((peer_job, size, peer_tool)) if peer_tool else None
            if ours is None and peer is None:
                continue
            if peer_tool == "ours" and (ours is None or peer is None):
                continue  # a comparison of two figures of ours needs both
            rows.append([label, f"{size:,}" if isinstance(size, int) else str(size), show(ours),
                         peer_name or "—", show(peer) if peer_tool else "—", ratio(ours, peer)])
    return rows


def report(args):
    rows = table_rows(load_results(args.results))
    header = ["job", "size", "ours: median (min–max)", "peer", "peer: median (min–max)",
              "ratio (>1: ours better)"]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda cells: "  ".join(str(c).ljust(w) for c, w in zip(cells, widths)).rstrip()
    print(line(header))
    print(line(["-" * w for w in widths]))
    for row in rows:
        print(line(row))
    with open(args.markdown, "w", encoding="utf-8") as f:
        f.write(f"# gridmill benchmark: {args.title}\n\n")
        f.write(args.preamble.replace("\\n", "\n") + "\n\n")
        f.write("| " + " | ".join(header) + " |\n|" + "---|" * len(header) + "\n")
        for row in rows:
            f.write("| " + " | ".join(str(c).replace("|", "\\|") for c in row) + " |\n")


# --- command line ------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description="bench/run.sh's measuring side")
    parser.add_argument("--results", required=True, help="the results file (JSON lines)")
    sub = parser.add_subparsers(dest="command_name", required=True)

    p = sub.add_parser("repeat")
    p.add_argument("--job", required=True)
    p.add_argument("--memory-job")
    p.add_argument("--field", action="append", help="KEY:JOB:UNIT, another printed figure")
    p.add_argument("--tool", required=True)
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--slow", type=float, default=3.0, help="above this many seconds, 3 runs")
    p.add_argument("--scratch-from", help="copy this file to --scratch before every run")
    p.add_argument("--scratch")
    p.add_argument("command", nargs=argparse.REMAINDER)
    p.set_defaults(run=repeat)

    p = sub.add_parser("writeback")
    p.add_argument("--job", required=True)
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--load-bench", required=True)
    p.add_argument("--workbook", required=True)
    p.add_argument("--scratch", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--split", action="store_true")
    p.add_argument("--change", choices=["number", "text"], default="number",
                   help="what the changed record gets: a number, or a text no cell held")
    p.set_defaults(run=writeback)

    p = sub.add_parser("http")
    p.add_argument("--base", required=True)
    p.add_argument("--kind", choices=["ours", "json-server"], required=True)
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--json-file", help="json-server's file, to wait for its rewrite")
    p.add_argument("--list-count", type=int, default=10)
    p.add_argument("--get-count", type=int, default=100)
    p.add_argument("--create-count", type=int, default=5)
    p.set_defaults(run=http_figures)

    p = sub.add_parser("query")
    p.add_argument("--base", required=True)
    p.add_argument("--kind", choices=["ours", "json-server"], required=True)
    p.add_argument("--tool", help="the name in the table (default: ours or json-server)")
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--list-count", type=int, default=10)
    p.add_argument("--get-count", type=int, default=100)
    p.add_argument("--plain-list", action="store_true", help="time the plain list only")
    p.add_argument("--lists", action="store_true",
                   help="time the REST list and the GraphQL list of all seven fields only")
    p.add_argument("--pid", type=int, help="the server's process, for its processor time")
    p.set_defaults(run=query_figures)

    p = sub.add_parser("startup")
    p.add_argument("--job", required=True)
    p.add_argument("--tool", required=True)
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--url", required=True)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("command", nargs=argparse.REMAINDER)
    p.set_defaults(run=startup)

    p = sub.add_parser("wrk")
    p.add_argument("--job", required=True)
    p.add_argument("--tool", required=True)
    p.add_argument("--size", default="—")
    p.add_argument("--url", required=True)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--duration", type=int, default=5)
    p.set_defaults(run=wrk)

    p = sub.add_parser("busy")
    p.add_argument("--base", required=True)
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--seconds", type=float, default=3.0, help="how long to sample /health")
    p.set_defaults(run=busy)

    p = sub.add_parser("zlib")
    p.add_argument("--workbook", required=True)
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--runs", type=int, default=5)
    p.set_defaults(run=zlib_bounds)

    p = sub.add_parser("report")
    p.add_argument("--markdown", required=True)
    p.add_argument("--title", default="")
    p.add_argument("--preamble", default="")
    p.set_defaults(run=report)

    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
