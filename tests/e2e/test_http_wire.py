"""The HTTP layer against hostile and heavy clients, mostly over raw sockets."""
import socket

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
