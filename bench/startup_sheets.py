#!/usr/bin/env python3
"""Start-up time against the number of sheets: the real binary on a workbook of S small sheets
(gen_workbooks.py --sheets), from its start until GET /health answers, and its resident memory
then (from /proc).

    startup_sheets.py BINARY [--sheets 100 1000 3000] [--data bench/data] [--runs 1]
"""

import argparse
import os
import socket
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start_up_seconds(binary, workbook):
    port = free_port()
    began = time.monotonic()
    proc = subprocess.Popen([binary, "-file", workbook, "-host", "127.0.0.1", "-port", str(port),
                             "-quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            if proc.poll() is not None:
                sys.exit(f"{binary} ended with {proc.returncode} on {workbook}")
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=1) as r:
                    if r.status == 200:
                        return time.monotonic() - began, resident_kib(proc.pid)
            except OSError:
                time.sleep(0.01)
    finally:
        proc.terminate()
        proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--sheets", type=int, nargs="+", default=[100, 1000, 3000])
    parser.add_argument("--data", default=os.path.join(HERE, "data"))
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.data, exist_ok=True)
    print("| sheets | start-up to /health, s | RSS then, MiB |")
    print("|---:|---:|---:|")
    for count in args.sheets:
        workbook = os.path.join(args.data, f"sheets-{count}.xlsx")
        if not os.path.exists(workbook):
            subprocess.run([sys.executable, os.path.join(HERE, "gen_workbooks.py"), workbook,
                            "--sheets", str(count)], check=True)
        samples = [start_up_seconds(args.binary, workbook) for _ in range(args.runs)]
        seconds = min(s for s, _ in samples)
        print(f"| {count} | {seconds:.2f} | {max(r for _, r in samples) / 1024:.0f} |", flush=True)


if __name__ == "__main__":
    main()
