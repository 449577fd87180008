"""What pages in a web browser may do with the server: no writes from other origins, no requests
for other host names (DNS rebinding) on loopback, CORS only for the origins the user allowed."""
import socket

from conftest import read_workbook


def raw_request(port, host, method="GET", path="/api/people"):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(f"{method} {path} HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\n"
                  f"Connection: close\r\n\r\n".encode())
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
        return reply


def test_a_host_other_than_loopback_is_refused_on_a_loopback_server(servers, people_book):
    server = servers(people_book)
    reply = raw_request(server.port, "attacker.example")
    assert reply.startswith(b"HTTP/1.1 403 "), reply
    assert reply.endswith(b'{"error":"forbidden: host not allowed"}')
    reply = raw_request(server.port, f"attacker.example:{server.port}", "DELETE", "/api/people/1")
    assert reply.startswith(b"HTTP/1.1 403 "), reply
    for host in (f"localhost:{server.port}", f"127.0.0.1:{server.port}", "[::1]"):
        assert raw_request(server.port, host).startswith(b"HTTP/1.1 200 "), host
    assert "refused request for another host" in server.stdout()
    proxied = servers(people_book, "-allowed-hosts", "sheet.example")
    assert raw_request(proxied.port, "sheet.example:443").startswith(b"HTTP/1.1 200 ")
    assert raw_request(proxied.port, "attacker.example").startswith(b"HTTP/1.1 403 ")


def test_writes_from_pages_of_other_origins_are_refused(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    before = read_workbook(people_book)
    evil = {"Origin": "http://127.0.0.1:1", "Content-Type": "text/plain"}
    writes = [
        ("POST", "/api/people", '{"name":"Mallory"}'),
        ("PUT", "/api/people/1", '{"name":"Mallory"}'),
        ("DELETE", "/api/people/1", ""),
        ("POST", "/api/sql", '{"query":"UPDATE people SET name = \'Mallory\' WHERE id = 2"}'),
        ("POST", "/graphql", '{"query":"{ create_people(name: \\"Mallory\\") { id } }"}'),
        ("POST", "/api/ddl/sheets", '{"name":"Mallory"}'),
    ]
    for method, path, body in writes:
        r = server.request(method, path, data=body, headers=evil)
        assert r.status_code == 403 and r.json() == {"error": "forbidden: cross-site request"}, path
        r = server.request(method, path, data=body, headers={"Sec-Fetch-Site": "cross-site"})
        assert r.status_code == 403, path
    assert read_workbook(people_book) == before
    assert 'origin=http://127.0.0.1:1' in server.stdout()
    # Reads, clients without these headers and the server's own pages are unaffected.
    assert server.get("/api/people", headers=evil).status_code == 200
    own = {"Origin": server.base}
    assert server.post("/api/people", json={"name": "Own"}, headers=own).status_code == 201
    assert server.post("/api/people", json={"name": "Curl"}).status_code == 201


def test_cors_only_for_allowed_origins(servers, people_book):
    plain = servers(people_book)
    r = plain.request("OPTIONS", "/api/people", headers={"Access-Control-Request-Method": "POST"})
    assert r.status_code == 405 and not any(h.startswith("Access-Control") for h in r.headers)
    app = "http://localhost:8123"
    server = servers(people_book, "-allowed-origins", f"{app}, http://other.test")
    r = server.request("OPTIONS", "/api/people", headers={
        "Origin": app, "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "content-type"})
    assert r.status_code == 204 and "Content-Length" not in r.headers
    assert r.headers["Access-Control-Allow-Origin"] == app
    assert r.headers["Access-Control-Allow-Methods"] == "GET, POST"
    assert r.headers["Access-Control-Allow-Headers"] == "content-type"
    assert r.headers["Vary"] == "Origin" and int(r.headers["Access-Control-Max-Age"]) > 0
    r = server.post("/api/people", json={"name": "Allowed"}, headers={"Origin": app})
    assert r.status_code == 201 and r.headers["Access-Control-Allow-Origin"] == app
    assert "Allow" in r.headers["Access-Control-Expose-Headers"]
    r = server.post("/api/people", json={"name": "Refused"}, headers={"Origin": "http://evil.test"})
    assert r.status_code == 403 and "Access-Control-Allow-Origin" not in r.headers
    assert [row[1] for row in read_workbook(people_book)["people"]][-1] == "Allowed"
