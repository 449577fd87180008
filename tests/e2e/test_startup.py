"""Start-up, the health check, routing replies, the request log line and shutdown, seen from
outside the process."""
import itertools
import os
import re
import socket
import zipfile

import requests

from conftest import PEOPLE, make_workbook, not_on_windows, read_workbook, run_to_exit


def test_serves_health_and_logs_startup(servers, people_book):
    server = servers(people_book)
    r = server.get("/health")
    assert r.status_code == 200
    assert r.headers["Content-Type"] == "application/json"
    assert r.content == b'{"status":"ok"}'
    assert server.stop() == 0
    out = server.stdout()
    assert re.search(r'^time=\S+ level=INFO msg="starting gridmill" file=\S+book\.xlsx '
                     r'host=127\.0\.0\.1 port=\d+ debug=false auth=writer$', out, re.M), out
    assert re.search(r'level=INFO msg="discovered tables" tables=\[people\]$', out, re.M), out
    assert re.search(r'level=INFO msg=listening addr=127\.0\.0\.1:\d+$', out, re.M), out
    assert re.search(r'level=INFO msg="shutting down\.\.\."$', out, re.M), out
    assert re.search(r'level=INFO msg=stopped$', out, re.M), out
    # Lines end in "\n" alone on every system (read_text would hide a CR).
    assert b"\r" not in server.out_path.read_bytes()


def test_workbook_with_a_non_ascii_name(servers, tmp_path):
    # On Windows the name reaches the program through its UTF-16 command line.
    book = make_workbook(tmp_path / "Übersicht ✓ 数据.xlsx", {"people": PEOPLE})
    server = servers(book)
    r = server.put("/api/people/2", json={"age": 42})
    assert (r.status_code, r.json()) == (200, {"id": 2, "name": "Alan", "age": 42})
    assert server.stop() == 0
    assert "Übersicht ✓ 数据.xlsx" in server.stdout()
    assert read_workbook(book)["people"][2] == (2, "Alan", 42)
    assert sorted(p.name for p in tmp_path.glob("*.xlsx")) == ["Übersicht ✓ 数据.xlsx"]


def heap_tunables(server):
    # glibc parses the tunables in place, each ':' becoming a NUL: the ones after the first
    # follow as items of their own.
    with open(f"/proc/{server.proc.pid}/environ", "rb") as f:
        items = f.read().decode().split("\0")
    for i, item in enumerate(items):
        if item.startswith("GLIBC_TUNABLES="):
            tunables = [item[len("GLIBC_TUNABLES="):]]
            tunables += itertools.takewhile(lambda t: t.startswith("glibc."), items[i + 1:])
            return ":".join(tunables)
    return ""


@not_on_windows("the huge-page heap restart is glibc's, on Linux only")
def test_serves_from_a_huge_page_heap(servers, people_book):
    # The process restarts its own image once (same pid) with the heap tunables added; the
    # user's own tunables are kept, and a huge-page setting of the user's means no restart.
    added = ("glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432:"
             "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864")
    assert heap_tunables(servers(people_book)) == added
    mine = servers(people_book, env={"GLIBC_TUNABLES": "glibc.malloc.arena_max=2"})
    assert heap_tunables(mine) == "glibc.malloc.arena_max=2:" + added
    assert mine.get("/health").status_code == 200
    padded = servers(people_book, env={"GLIBC_TUNABLES": "glibc.malloc.top_pad=0"})
    assert heap_tunables(padded) == ("glibc.malloc.top_pad=0:glibc.malloc.hugetlb=1:"
                                     "glibc.malloc.mmap_threshold=33554432:"
                                     "glibc.malloc.trim_threshold=67108864")
    plain = servers(people_book, env={"GLIBC_TUNABLES": "glibc.malloc.hugetlb=0"})
    assert heap_tunables(plain) == "glibc.malloc.hugetlb=0"
    assert plain.get("/health").status_code == 200


def test_routing_replies(servers, people_book):
    server = servers(people_book)
    r = server.get("/nothing/here")
    assert (r.status_code, r.text) == (404, "404 page not found\n")
    assert r.headers["Content-Type"] == "text/plain; charset=utf-8"
    assert r.headers["X-Content-Type-Options"] == "nosniff"
    for method, path, allow in [("DELETE", "/health", {"GET"}), ("HEAD", "/health", {"GET"})]:
        r = server.request(method, path)
        assert r.status_code == 405, (method, path)
        assert r.content == b""
        # Several Allow headers reach requests folded into one, comma-separated.
        assert set(v.strip() for v in r.headers.get("Allow", "").split(",")) == allow
    r = server.request("BREW", "/health")
    assert r.status_code == 405 and "Allow" not in r.headers
    for path in ["/openapi.json", "/swagger"]:
        assert server.get(path).status_code == 404


def test_request_log_lines(servers, people_book):
    server = servers(people_book)
    server.get("/health")
    server.get("/health")
    server.get("/health?x=1", headers={"X-Request-Id": "client-42"})
    server.get("/health", headers={"X-Forwarded-For": "203.0.113.9, 10.0.0.1"})
    server.get("/health", headers={"X-Real-IP": "no address", "X-Forwarded-For": "203.0.113.9"})
    server.get("/missing")
    server.stop()
    lines = [l for l in server.stdout().splitlines() if not l.startswith("time=")]
    pattern = re.compile(r'^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (\[(\S+)\] )?"GET http://127\.0\.0\.1:'
                         r'\d+(\S+) HTTP/1\.1" from (\S+) - (\d{3}) (\d+)B in [\d.]+(ns|µs|ms|s)$')
    parsed = [pattern.match(l) for l in lines]
    assert all(parsed), lines
    ids = [m.group(2) for m in parsed]
    first, second = ids[0], ids[1]
    prefix = first.rsplit("-", 1)[0]
    assert re.fullmatch(r"[^/]+/[A-Za-z0-9]{10}", prefix)
    assert int(second.rsplit("-", 1)[1]) == int(first.rsplit("-", 1)[1]) + 1
    assert first.rsplit("-", 1)[1] == "000001"
    assert ids[2] == "client-42" and parsed[2].group(3) == "/health?x=1"
    assert parsed[3].group(4) == "203.0.113.9"
    assert parsed[4].group(4).startswith("127.0.0.1:")
    assert (parsed[0].group(5), parsed[0].group(6)) == ("200", "15")
    assert (parsed[5].group(5), parsed[5].group(6)) == ("404", "19")


def test_quiet_mode_keeps_request_lines(servers, people_book, tmp_path):
    server = servers(people_book, "-quiet")
    server.get("/health")
    assert server.stop() == 0
    out = server.stdout()
    assert "time=" not in out and "msg=" not in out
    assert '"GET http://' in out
    log_file = tmp_path / "server.log"
    server = servers(people_book, env={"GRIDMILL_CONSOLE": "QUIET", "GRIDMILL_LOG_FILE": str(log_file)})
    server.stop()
    records = log_file.read_text().splitlines()
    assert records[0].startswith('{"time":"') and '"msg":"starting gridmill"' in records[0]
    assert server.stdout().startswith('{"time":"')


def test_start_up_failures(tmp_path):
    not_zip = tmp_path / "not-zip.xlsx"
    not_zip.write_text("hello")
    no_workbook = tmp_path / "no-workbook.xlsx"
    with zipfile.ZipFile(no_workbook, "w") as z:
        z.writestr("hello.txt", "hi")
    only_headers = make_workbook(tmp_path / "headers.xlsx", {"a": [["x", "y"]], "b": []})
    # Opening a FIFO for reading waits for a writer: refused without waiting, as a device is.
    fifo = tmp_path / "fifo.xlsx"
    os.mkfifo(fifo)
    device = tmp_path / "device.xlsx"
    device.symlink_to("/dev/zero")
    cases = [
        (["-file", str(fifo)], 1, "failed to open excel file", "open xlsx: "),
        (["-file", str(device)], 1, "failed to open excel file", "open xlsx: "),
        (["-file", str(tmp_path / "missing.xlsx")], 1, "failed to open excel file", "open xlsx: "),
        (["-file", str(not_zip)], 1, "failed to open excel file", "open xlsx: "),
        (["-file", str(no_workbook)], 1, "failed to open excel file", "open xlsx: "),
        (["-file", only_headers], 1, "failed to open excel file", "no tables found in "),
    ]
    for args, status, message, error in cases:
        code, out, err = run_to_exit(tmp_path, args)
        assert code == status, (args, out, err)
        assert f'msg="{message}"' in out and f"error=\"{error}" in out, out
    for path in (fifo, device):
        code, out, err = run_to_exit(tmp_path, ["-file", str(path)])
        assert "not a regular file" in out, out


def test_configuration_failures(tmp_path):
    code, out, err = run_to_exit(tmp_path, ["-auth", "owner"])
    assert (code, err) == (1, 'config error: invalid auth role "owner": must be admin, writer, or reader\n')
    code, out, err = run_to_exit(tmp_path, ["-file", "book.csv", "-auth", "owner"])
    assert "invalid auth role" in err  # the role is checked first
    code, out, err = run_to_exit(tmp_path, ["-file", "book.xls"])
    assert (code, err) == (1, "config error: unsupported file format: book.xls (must be .xlsx or .xlsm)\n")
    code, out, err = run_to_exit(tmp_path, ["-nope"])
    assert code == 2 and err.startswith("flag provided but not defined: -nope\nUsage of ")
    code, out, err = run_to_exit(tmp_path, ["-port", "abc"])
    assert code == 2 and err.startswith('invalid value "abc" for flag -port: parse error\n')
    code, out, err = run_to_exit(tmp_path, ["--help"])
    assert code == 0 and "  -auth string\n    \tFallback auth role" in err
    code, out, err = run_to_exit(tmp_path, ["-log-file", str(tmp_path / "no" / "dir.log")])
    assert code == 1 and err.startswith("logger error: open ")


def test_port_in_use(tmp_path, people_book):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        code, out, err = run_to_exit(tmp_path, ["-file", people_book, "-host", "127.0.0.1",
                                                "-port", str(port)])
    assert code == 1
    assert out.index("msg=listening") < out.index('msg="server error"'), out
    code, out, err = run_to_exit(tmp_path, ["-file", people_book, "-host", "::1", "-port", "0"])
    assert code == 1 and 'msg="server error"' in out


def test_malformed_request_does_not_disturb_others(servers, people_book):
    server = servers(people_book)
    with socket.create_connection(("127.0.0.1", server.port)) as s:
        s.sendall(b"GARBAGE\r\n\r\n")
        assert s.recv(100).startswith(b"HTTP/1.1 400")
    assert server.get("/health").status_code == 200
