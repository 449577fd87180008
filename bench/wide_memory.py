#!/usr/bin/env python3
"""Memory against the width of a sheet: the real binary on workbooks whose header names 16,384
columns while every record holds a single value, so that what the cells hold is tiny and the
header positions are many. One row per binary given, side by side:

  load peak     peak RSS (VmHWM) loading 40,000 such records, and the time until /health answers
  serve held    RSS held while serving 4,000 such records, after one of them was read
  adopt peak    peak RSS of a server of a small sheet when a write-back adopts a sheet of 4,000
                such records that was added to the file from outside, and the write-back's time

    wide_memory.py BINARY [BINARY ...] [--data bench/data] [--cap-mib 4096]

A process whose resident memory passes the cap is stopped by its pid and its figure shows as
"> cap". The workbooks are written to the data folder when missing (a few hundred KB each).
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zipfile

from openpyxl.utils import get_column_letter

HERE = os.path.dirname(os.path.abspath(__file__))
COLUMNS = 16384
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
WORKSHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"


def wide_sheet(records):
    """The sheetData of a sheet whose header names every column and whose record in row r holds
    only the number r, in a column that moves across the whole width from row to row."""
    header = "".join(f'<c r="{get_column_letter(c)}1" t="inlineStr"><is><t>c{c}</t></is></c>'
                     for c in range(1, COLUMNS + 1))
    rows = [f'<row r="1">{header}</row>']
    for r in range(2, records + 2):
        ref = get_column_letter((r - 2) * 131 % COLUMNS + 1) + str(r)
        rows.append(f'<row r="{r}"><c r="{ref}"><v>{r}</v></c></row>')
    return "".join(rows)


def small_sheet():
    return ('<row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c>'
            '<c r="B1" t="inlineStr"><is><t>name</t></is></c></row>'
            '<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="inlineStr"><is><t>one</t></is></c></row>')


def write_package(path, sheets):
    """A workbook of sheets, a list of (name, sheetData XML)."""
    count = len(sheets)
    overrides = "".join(f'<Override PartName="/xl/worksheets/sheet{n}.xml" '
                        f'ContentType="{WORKSHEET_TYPE}"/>' for n in range(1, count + 1))
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" '
            'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/'
            f'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>{overrides}</Types>',
        "_rels/.rels":
            f'<Relationships xmlns="{PKG_REL}"><Relationship Id="rId1" '
            f'Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL}"><sheets>' +
            "".join(f'<sheet name="{name}" sheetId="{n}" r:id="rId{n}"/>'
                    for n, (name, _) in enumerate(sheets, 1)) + "</sheets></workbook>",
        "xl/_rels/workbook.xml.rels":
            f'<Relationships xmlns="{PKG_REL}">' +
            "".join(f'<Relationship Id="rId{n}" Type="{REL}/worksheet" '
                    f'Target="worksheets/sheet{n}.xml"/>' for n in range(1, count + 1)) +
            "</Relationships>",
    }
    for n, (_, data) in enumerate(sheets, 1):
        parts[f"xl/worksheets/sheet{n}.xml"] = (f'<worksheet xmlns="{MAIN_NS}"><sheetData>{data}'
                                                '</sheetData></worksheet>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def workbook(data, name, sheets):
    path = os.path.join(data, name)
    if not os.path.exists(path):
        write_package(path + ".tmp", sheets())
        os.replace(path + ".tmp", path)
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(rf"^{field}:\s+(\d+) kB$", f.read(), re.M).group(1))


class Server:
    """The binary on a workbook, watched: stopped by its pid once it holds more than the cap."""

    def __init__(self, binary, book, cap_kib):
        self.port = free_port()
        self.cap_kib = cap_kib
        self.capped = False
        self.proc = subprocess.Popen([binary, "-file", book, "-host", "127.0.0.1", "-port",
                                      str(self.port), "-quiet"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.watcher = threading.Thread(target=self.watch, daemon=True)
        self.watcher.start()

    def watch(self):
        while self.proc.poll() is None:
            try:
                if status_kib(self.proc.pid, "VmRSS") > self.cap_kib:
                    self.capped = True
                    self.proc.kill()
                    return
            except (OSError, AttributeError):
                return
            time.sleep(0.02)

    def request(self, method, path, body=None):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=body,
                                     method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=600) as r:
            return r.status, r.read()

    def wait_ready(self):
        """Seconds until /health answers; None when the process ended first."""
        began = time.monotonic()
        while self.proc.poll() is None:
            try:
                self.request("GET", "/health")
                return time.monotonic() - began
            except OSError:
                time.sleep(0.02)
        return None

    def kib(self, field):
        return None if self.proc.poll() is not None else status_kib(self.proc.pid, field)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def mib(kib, server):
    if server.capped or kib is None:
        return f"> {server.cap_kib // 1024} MiB"
    return f"{kib / 1024:.0f} MiB"


def seconds(value):
    return "-" if value is None else f"{value:.2f} s"


def measure(binary, data, cap_kib):
    load_book = workbook(data, "wide-40000.xlsx", lambda: [("wide", wide_sheet(40000))])
    serve_book = workbook(data, "wide-4000.xlsx", lambda: [("wide", wide_sheet(4000))])
    small_book = workbook(data, "wide-small.xlsx", lambda: [("t", small_sheet())])
    adopted_book = workbook(data, "wide-adopted.xlsx",
                            lambda: [("t", small_sheet()), ("wide", wide_sheet(4000))])
    figures = {}

    server = Server(binary, load_book, cap_kib)
    ready = server.wait_ready()
    figures["load peak"] = f"{mib(server.kib('VmHWM'), server)}, {seconds(ready)}"
    server.stop()

    server = Server(binary, serve_book, cap_kib)
    ready = server.wait_ready()
    held = None
    if ready is not None:
        server.request("GET", "/api/wide/2")
        held = server.kib("VmRSS")
    figures["serve held"] = mib(held, server)
    server.stop()

    with tempfile.TemporaryDirectory() as scratch:
        book = os.path.join(scratch, "book.xlsx")
        shutil.copyfile(small_book, book)
        server = Server(binary, book, cap_kib)
        peak, took = None, None
        if server.wait_ready() is not None:
            shutil.copyfile(adopted_book, book + ".new")
            os.replace(book + ".new", book)
            began = time.monotonic()
            try:
                server.request("POST", "/api/t", b'{"name": "two"}')
                took = time.monotonic() - began
                peak = server.kib("VmHWM")
            except OSError:
                pass
        figures["adopt peak"] = f"{mib(peak, server)}, {seconds(took)}"
        server.stop()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--data", default=os.path.join(HERE, "data"))
    parser.add_argument("--cap-mib", type=int, default=4096)
    args = parser.parse_args()
    os.makedirs(args.data, exist_ok=True)
    rows = [(binary, measure(binary, args.data, args.cap_mib * 1024)) for binary in args.binaries]
    names = list(rows[0][1])
    print("| binary | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for binary, figures in rows:
        print(f"| {binary} | " + " | ".join(figures[n] for n in names) + " |")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
