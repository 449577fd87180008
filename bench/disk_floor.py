#!/usr/bin/env python3
"""What the disk alone needs for one durable replacement of a file of a workbook's size: the
least a write-back can cost, whatever the server does before it.

    bench/disk_floor.py bench/data/people-1000000.xlsx [--runs 9]

Each run writes the workbook's bytes to a new temporary file in the scratch folder, fsyncs it,
renames it over the previous copy and fsyncs the folder, as the server's replacement does (the
server's write of the bytes overlaps its making of them; the fsync and the rename do not).
Prints the median and the range of each step, in milliseconds.
"""
import argparse
import os
import statistics
import time


def replace_once(data, folder, target):
    temporary = os.path.join(folder, ".disk_floor.tmp")
    steps = {}
    start = time.perf_counter()
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        steps["write"] = time.perf_counter() - start
        os.fsync(fd)
        steps["fsync"] = time.perf_counter() - start - steps["write"]
    finally:
        os.close(fd)
    mark = time.perf_counter()
    os.replace(temporary, target)
    folder_fd = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(folder_fd)
    finally:
        os.close(folder_fd)
    steps["rename and folder fsync"] = time.perf_counter() - mark
    steps["total"] = time.perf_counter() - start
    return steps


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("workbook")
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--scratch", default=os.path.join(os.path.dirname(__file__), "data", "scratch"))
    args = p.parse_args()
    with open(args.workbook, "rb") as f:
        data = f.read()
    os.makedirs(args.scratch, exist_ok=True)
    target = os.path.join(args.scratch, "disk_floor.xlsx")
    runs = [replace_once(data, args.scratch, target) for _ in range(args.runs)]
    os.remove(target)
    print(f"{len(data) / 1e6:.1f} MB, {args.runs} runs (median, least-most):")
    for step in runs[0]:
        ms = [r[step] * 1000 for r in runs]
        print(f"  {step}: {statistics.median(ms):.1f} ms ({min(ms):.1f}-{max(ms):.1f})")


if __name__ == "__main__":
    main()
