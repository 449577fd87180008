#!/usr/bin/env python3
"""Write-backs over HTTP, side by side for two builds of the server on the same workbook.

    bench/write_latency.py --workbook bench/data/people-100000.xlsx \
        --build before=/path/to/old/gridmill --build after=build-bench/src/main/gridmill

Each build serves its own copy of the workbook on 127.0.0.1 and gets, one after the other: the
first write-back after its start (one sample: the sheet is written whole), one changed record
(a number; a text no cell held), one appended record, one deleted record (from the middle, so
that every later row moves up), each sent alone and answered only once the file is written and
synced; then 8 writers changing records at once for a while, with
/health asked every 10 ms beside them. Wall time is per request as the client sees it;
processor time is the server's (user + system, from /proc/PID/stat) divided by the requests.
Prints one Markdown table; the machine is shared, so differences under ~20 % are noise.
"""
import argparse
import multiprocessing
import os
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import Client, new_person  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def server_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


class Server:
    """The server on a copy of the workbook, stopped by its pid."""

    def __init__(self, binary, workbook, scratch):
        shutil.copyfile(workbook, scratch)
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.process = subprocess.Popen(
            [binary, "-file", scratch, "-host", "127.0.0.1", "-port", str(self.port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 300
        while time.time() < deadline:
            try:
                if Client(self.base).request("GET", "/health")[0] == 200:
                    return
            except OSError:
                pass
            if self.process.poll() is not None:
                raise RuntimeError(f"{binary} stopped")
            time.sleep(0.1)
        raise RuntimeError(f"{binary} did not answer")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)


def timed(server, method, path_of, body_of, count, warmup=2):
    """Median wall seconds and server processor seconds per request."""
    client = Client(server.base)
    walls = []
    cpu = 0.0
    for i in range(warmup + count):
        before = server_cpu_seconds(server.process.pid)
        status, payload, seconds = client.request(method, path_of(i), body_of(i) if body_of else None)
        if status >= 300:
            raise RuntimeError(f"{method} {path_of(i)}: {status} {payload[:200]!r}")
        if i >= warmup:
            walls.append(seconds)
            cpu += server_cpu_seconds(server.process.pid) - before
    return statistics.median(walls), cpu / count


def ask_health(base, stop, results):
    """Asks /health every 10 ms until stop is set, then sends the latencies through results."""
    client = Client(base)
    latencies = []
    while not stop.is_set():
        latencies.append(client.request("GET", "/health")[2])
        time.sleep(0.01)
    results.send(latencies)


def concurrent_writers(server, writers, seconds, size):
    """Changes acknowledged per second by `writers` connections at once, and /health latencies."""
    stop = threading.Event()
    done = [0] * writers
    failed = [0] * writers

    def write(w):
        client = Client(server.base)
        i = 0
        while not stop.is_set():
            record = 1 + (w * 7919 + i * 104729) % size
            status, _, _ = client.request("PUT", f"/api/people/{record}", {"score": 500.5 + i})
            if status < 300:
                done[w] += 1
            else:
                failed[w] += 1
            i += 1

    # /health is asked from a process of its own: a thread beside the writers would wait for
    # the interpreter's lock (up to its 5 ms switch interval) and count that as the server's.
    context = multiprocessing.get_context("fork")
    health_stop = context.Event()
    health_from, health_to = context.Pipe(duplex=False)
    prober = context.Process(target=ask_health, args=(server.base, health_stop, health_to))
    prober.start()
    threads = [threading.Thread(target=write, args=(w,)) for w in range(writers)]
    cpu0 = server_cpu_seconds(server.process.pid)
    start = time.perf_counter()
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    health_stop.set()
    for t in threads:
        t.join(timeout=120)
    elapsed = time.perf_counter() - start
    cpu = server_cpu_seconds(server.process.pid) - cpu0
    health = sorted(health_from.recv())
    prober.join(timeout=60)
    return {
        "changes_per_second": sum(done) / elapsed,
        "failed": sum(failed),
        "cpu_per_change": cpu / max(1, sum(done)),
        "health_median": health[len(health) // 2],
        "health_p99": health[int(len(health) * 0.99)],
        "health_max": health[-1],
    }


def measure(binary, workbook, scratch, size, count, writers, seconds):
    server = Server(binary, workbook, scratch)
    rows = {}
    try:
        middle = size // 2
        # The first write-back after the start writes the sheet whole.
        rows["first write after start (whole sheet)"] = timed(
            server, "PUT", lambda i: f"/api/people/{middle - 10}",
            lambda i: {"score": 999.75}, 1, warmup=0)
        rows["one changed record, a number"] = timed(
            server, "PUT", lambda i: f"/api/people/{middle + i}",
            lambda i: {"score": 1000.25 + i}, count)
        rows["one changed record, a text no cell held"] = timed(
            server, "PUT", lambda i: f"/api/people/{middle + 100 + i}",
            lambda i: {"email": f"changed{i}@example.com"}, count)
        rows["one appended record (new texts)"] = timed(
            server, "POST", lambda i: "/api/people", lambda i: new_person(20_000_000 + i), count)
        rows["one deleted record, middle of the sheet"] = timed(
            server, "DELETE", lambda i: f"/api/people/{middle + 1000 + i}", None,
            max(3, count // 4), warmup=1)
        rows["writers"] = concurrent_writers(server, writers, seconds, size)
    finally:
        server.stop()
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--workbook", required=True)
    p.add_argument("--build", action="append", required=True, metavar="NAME=BINARY")
    p.add_argument("--count", type=int, default=20, help="requests per single-change figure")
    p.add_argument("--writers", type=int, default=8)
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--scratch", default=os.path.join(os.path.dirname(__file__), "data", "scratch"))
    args = p.parse_args()
    os.makedirs(args.scratch, exist_ok=True)
    import openpyxl  # Debian's python3-openpyxl: the record count of the people sheet
    size = openpyxl.load_workbook(args.workbook, read_only=True)["people"].max_row - 1
    results = {}
    for build in args.build:
        name, binary = build.split("=", 1)
        scratch = os.path.join(args.scratch, f"write-latency-{name}.xlsx")
        print(f"== {name}: {binary}", file=sys.stderr)
        results[name] = measure(binary, args.workbook, scratch, size, args.count, args.writers,
                                args.seconds)
    names = list(results)
    print(f"\n{os.path.basename(args.workbook)} ({size:,} records); load average "
          f"{open('/proc/loadavg').read().split()[0]}\n")
    print("| figure | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for job in next(iter(results.values())):
        if job == "writers":
            continue
        cells = [f"{results[n][job][0] * 1e3:.1f} ms wall, {results[n][job][1] * 1e3:.1f} ms CPU"
                 for n in names]
        print(f"| {job} | " + " | ".join(cells) + " |")
    w = {n: results[n]["writers"] for n in names}
    print(f"| {args.writers} writers: acknowledged changes/s | " +
          " | ".join(f"{w[n]['changes_per_second']:.1f} ({w[n]['cpu_per_change'] * 1e3:.1f} ms CPU each"
                     f"{', ' + str(w[n]['failed']) + ' failed' if w[n]['failed'] else ''})"
                     for n in names) + " |")
    print("| /health beside them: median / p99 / max | " +
          " | ".join(f"{w[n]['health_median'] * 1e3:.2f} / {w[n]['health_p99'] * 1e3:.2f} / "
                     f"{w[n]['health_max'] * 1e3:.2f} ms" for n in names) + " |")


if __name__ == "__main__":
    main()
