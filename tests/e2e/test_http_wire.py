"""The HTTP layer against hostile and heavy clients, mostly over raw sockets."""
import os
import resource
import socket
import time

from conftest import read_workbook


def exchange(port, raw, timeout=30):
    """Sends raw bytes and reads until the server closes the connection (or the timeout)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(raw)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the answer may come and the connection close before all is sent
        reply = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
        except ConnectionResetError:
            pass
        return reply


def test_a_field_too_long_for_the_parser_is_refused_and_serving_goes_on(servers, people_book):
    server = servers(people_book)
    big = b"b" * 65535
    cases = [
        b"GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + big + b"\r\n\r\n",
        b"GET /health HTTP/1.1\r\nHost: x\r\nX-" + big + b": 1\r\n\r\n",
        b"POST /api/people HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"2\r\n{}\r\n0\r\nX-Trailer: " + big + b"\r\n\r\n",
    ]
    for raw in cases:
        assert exchange(server.port, raw).startswith(b"HTTP/1.1 431 ")
        assert server.proc.poll() is None, server.stderr()
    assert server.get("/health").status_code == 200
    assert len(server.get("/api/people").json()) == 3


def test_a_request_hidden_in_a_body_of_unknown_length_never_runs(servers, people_book):
    server = servers(people_book)
    hidden = b"DELETE /api/people/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
    for codings in [b"gzip", b"identity", b"chunked, gzip", b"xchunked"]:
        reply = exchange(server.port, b"POST /api/people HTTP/1.1\r\nHost: x\r\n"
                                      b"Content-Type: application/json\r\n"
                                      b"Transfer-Encoding: " + codings + b"\r\n\r\n" + hidden)
        assert reply.startswith(b"HTTP/1.1 400 "), (codings, reply[:200])
        assert b"HTTP/1.1 204" not in reply, codings
    assert server.get("/api/people/1").json()["name"] == "Ada"
    assert [row[0] for row in read_workbook(people_book)["people"]] == ["id", 1, 2, 3]


def test_names_with_escaped_sub_delimiters_find_their_table_and_record(servers, people_book):
    from urllib.parse import quote
    server = servers(people_book, "-auth", "admin")
    names = ["a&b", "x+y", "c,d", "e;f", "g=h", "i@j", "k$l", "m n&o"]
    for name in names:
        assert server.post("/api/ddl/sheets", json={"name": name}).status_code == 201, name
        assert server.post(f"/api/{quote(name, safe='')}", json={"ID": "p&q"}).status_code == 201
    for name in names:
        # as encodeURIComponent writes it, as sent unescaped, and escaped only where it must be
        for form in {quote(name, safe=""), name, quote(name, safe="&+,;=@$")}:
            r = server.get(f"/api/{form}")
            assert r.status_code == 200 and r.json() == [{"ID": "p&q"}], (form, r.text)
            for record in (quote("p&q", safe=""), "p&q"):
                r = server.get(f"/api/{form}/{record}")
                assert r.status_code == 200 and r.json() == {"ID": "p&q"}, (form, record, r.text)
    # An encoded slash still never splits a segment: it is part of the table's name.
    assert server.get("/api/a%2Fb").json() == {"error": "table not found"}
    assert server.get("/api/a%2Fb/1").json() == {"error": "table not found"}
    assert server.delete("/api/ddl/sheets/a%26b").status_code == 200
    assert "a&b" not in read_workbook(people_book)


def open_files_limit(soft, hard):
    """A preexec_fn that starts the server with the given limits of open files."""
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def cpu_seconds(pid):
    """The user and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_connections(port, n):
    """n connections that send nothing; the kernel completes them whether or not the server
    accepts them."""
    return [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(n)]


def test_out_of_descriptors_the_server_waits_instead_of_spinning(servers, people_book):
    server = servers(people_book, preexec_fn=open_files_limit(64, 64))
    idle = idle_connections(server.port, 100)
    try:
        time.sleep(0.5)  # the server takes what it can and runs out of descriptors
        before = cpu_seconds(server.proc.pid)
        time.sleep(2)
        used = cpu_seconds(server.proc.pid) - before
        assert used < 0.25, f"{used:.2f}s of processor time in 2s while out of descriptors"
    finally:
        for s in idle:
            s.close()
    # Once connections close it accepts again, the waiting ones included.
    assert server.get("/health").json() == {"status": "ok"}
    assert server.proc.poll() is None


def test_the_soft_limit_of_open_files_is_raised_to_the_hard_one(servers, people_book):
    server = servers(people_book, preexec_fn=open_files_limit(64, 4096))
    with open(f"/proc/{server.proc.pid}/limits") as f:
        limit = next(line for line in f if line.startswith("Max open files")).split()
    assert limit[3:5] == ["4096", "4096"], limit
    idle = idle_connections(server.port, 200)
    try:
        assert server.get("/health").json() == {"status": "ok"}
    finally:
        for s in idle:
            s.close()
