"""POST /api/sql through the real server: each statement form, its reply, and what a change
leaves in the workbook as openpyxl reads it back."""
from conftest import make_workbook, read_workbook

PEOPLE = [
    ["id", "name", "note", "age", "price"],
    [1, "Ada", "big", 36, 2.5],
    [2, "Alan", None, 41, 7],
    [3, "Grace", "x", 85, "1e6"],
    [4, "Alan"],
]


def book(tmp_path):
    # The price of Ada displays as 2.50; the blank note of record 2 inside its row is the empty
    # text, while record 4, whose row ends after the name, holds null.
    return make_workbook(tmp_path / "book.xlsx", {"people": PEOPLE, "solo": [["a"], [1]]},
                         formats={("people", "E2"): "0.00"})


def sql(server, query):
    return server.post("/api/sql", json={"query": query})


def data_rows(path, sheet):
    """The sheet's rows after the header, without trailing rows that hold nothing."""
    rows = read_workbook(path)[sheet][1:]
    while rows and all(v is None for v in rows[-1]):
        rows.pop()
    return rows


ADA = {"age": 36, "id": 1, "name": "Ada", "note": "big", "price": 2.5}
ALAN = {"age": 41, "id": 2, "name": "Alan", "note": "", "price": 7}
GRACE = {"age": 85, "id": 3, "name": "Grace", "note": "x", "price": 1000000}
YOUNG = {"age": None, "id": 4, "name": "Alan", "note": None, "price": None}


def test_select_forms(servers, tmp_path):
    path = book(tmp_path)
    server = servers(path)
    before = open(path, "rb").read()
    cases = [
        ("SELECT * FROM people", [ADA, ALAN, GRACE, YOUNG]),
        ("select * from people where id = 2", ALAN),
        ("SELECT * FROM people WHERE id = 99", []),
        ("SELECT * FROM people WHERE name = 'Alan'", [ALAN, YOUNG]),
        ("SELECT * FROM solo", [{"a": 1}]),
        ("SELECT name, age, name FROM people WHERE id = '3'", {"age": 85, "name": "Grace"}),
        ("SELECT nosuch FROM people", [{}, {}, {}, {}]),
        ("SELECT id FROM people WHERE price = 2.5", {"id": 1}),
        ("SELECT id FROM people WHERE price = 2.50", []),
        ("SELECT id FROM people WHERE price = 7", {"id": 2}),
        ("SELECT id FROM people WHERE price = 007", []),
        ("SELECT id FROM people WHERE price = '1e+06'", {"id": 3}),
        ("SELECT id FROM people WHERE price = 1000000", []),
        ("SELECT id FROM people WHERE note = ''", {"id": 2}),
        ("SELECT id FROM people WHERE name = 'alan'", []),
    ]
    for query, expected in cases:
        r = sql(server, query)
        assert (r.status_code, r.json()) == (200, expected), query
        assert r.headers["Content-Type"] == "application/json"
        assert r.content.endswith(b"\n")
    # The key order of the reply is byte order, whatever the order of the list or the sheet.
    assert sql(server, "SELECT note, age FROM people WHERE id = 1").content == \
        b'{"age":36,"note":"big"}\n'
    assert open(path, "rb").read() == before  # a SELECT never writes back


def test_errors(servers, tmp_path):
    server = servers(book(tmp_path))
    cases = [
        ({"data": b""}, "invalid JSON: EOF"),
        ({"json": {"query": ""}}, "parse error: empty query"),
        ({"json": {}}, "parse error: empty query"),
        ({"data": b"null"}, "parse error: empty query"),
        ({"json": {"query": "SELECT * FROM people WHERE a > 1"}},
         "parse error: unexpected character: >"),
        ({"json": {"query": "SELECT * FROM"}}, 'parse error: table name: expected 1 got ""'),
        ({"json": {"query": "SELECT * FROM People"}}, 'table "People" not found'),
        ({"json": {"query": "INSERT INTO people (a, b) VALUES (1)"}},
         "column count (2) != value count (1)"),
    ]
    for kwargs, message in cases:
        r = server.post("/api/sql", **kwargs)
        assert (r.status_code, r.json()) == (400, {"error": message}), kwargs
    r = server.post("/api/sql", json={"query": 5})
    assert r.status_code == 400 and r.json()["error"].startswith("invalid JSON: ")
    r = server.post("/api/sql", json={"Query": "SELECT a FROM solo"})
    assert (r.status_code, r.json()) == (200, [{"a": 1}])


def test_changes_reach_the_workbook(servers, tmp_path):
    path = book(tmp_path)
    server = servers(path)

    r = sql(server, "INSERT INTO people (name, age, extra) VALUES ('Eve', '30', 'e')")
    assert (r.status_code, r.json()) == (200, {"age": 30, "extra": "e", "id": 5, "name": "Eve"})
    assert data_rows(path, "people")[-1] == (5, "Eve", None, 30, None)

    r = sql(server, "INSERT INTO people (id, name) VALUES ('7', 'Fay')")
    assert r.json() == {"id": 7, "name": "Fay"}
    assert data_rows(path, "people")[-1] == (7, "Fay", None, None, None)

    r = sql(server, "UPDATE people SET note = 'old', age = 42.5 WHERE name = 'Alan'")
    assert r.status_code == 200
    assert r.json() == [dict(ALAN, note="old", age=42.5), dict(YOUNG, note="old", age=42.5)]
    rows = data_rows(path, "people")
    assert rows[1] == (2, "Alan", "old", 42.5, 7) and rows[3] == (4, "Alan", "old", 42.5, None)

    r = sql(server, "UPDATE people SET name = 'Nobody' WHERE id = 99")
    assert (r.status_code, r.json()) == (200, [])

    r = sql(server, "DELETE FROM people WHERE name = 'Alan'")
    assert (r.status_code, r.content) == (200, b'{"deleted":2}\n')
    rows = data_rows(path, "people")
    assert [row[:2] for row in rows] == [(1, "Ada"), (3, "Grace"), (5, "Eve"), (7, "Fay")]
    assert read_workbook(path)["people"][0] == tuple(PEOPLE[0])

    r = sql(server, "DELETE FROM people WHERE id = 99")
    assert (r.status_code, r.json()) == (200, {"deleted": 0})
    r = sql(server, "DELETE FROM people")
    assert (r.status_code, r.json()) == (200, {"deleted": 4})
    assert data_rows(path, "people") == []
    assert sql(server, "SELECT * FROM people").json() == []
    assert read_workbook(path)["solo"] == [("a",), (1,)]

    # The record endpoints and a restart see what the statements left.
    sql(server, "INSERT INTO people (name) VALUES ('Zed')")
    server.stop()
    server = servers(path)
    assert sql(server, "SELECT * FROM people").json() == [
        {"age": None, "id": 1, "name": "Zed", "note": None, "price": None}]


def test_not_a_number_and_failed_write_back(servers, tmp_path):
    path = book(tmp_path)
    server = servers(path)
    # JSON cannot hold the float: the reply shows it as the string "NaN"; the cell holds the text
    # NaN.
    r = sql(server, "INSERT INTO people (name, price) VALUES ('Eve', 'nan')")
    assert (r.status_code, r.content) == (200, b'{"id":5,"name":"Eve","price":"NaN"}\n')
    assert data_rows(path, "people")[-1] == (5, "Eve", None, None, "NaN")
    sql(server, "DELETE FROM people WHERE name = 'Eve'")

    # A write-back that cannot open the file: 400 with its message alone; the change stays in
    # memory and the next write-back that succeeds stores it.
    good = open(path, "rb").read()
    with open(path, "wb") as f:
        f.write(b"not a workbook")
    r = sql(server, "INSERT INTO people (name) VALUES ('Kim')")
    assert r.status_code == 400
    assert r.json()["error"].startswith("open for flush: "), r.text
    r = sql(server, "UPDATE people SET age = 1 WHERE id = 99")  # writes back though nothing matched
    assert r.status_code == 400 and r.json()["error"].startswith("open for flush: ")
    assert sql(server, "SELECT name FROM people WHERE id = 5").json() == {"name": "Kim"}

    with open(path, "wb") as f:
        f.write(good)
    assert sql(server, "DELETE FROM people WHERE id = 99").json() == {"deleted": 0}
    assert data_rows(path, "people")[-1][:2] == (5, "Kim")


def test_floats_json_cannot_hold(servers, tmp_path):
    # Cell texts that load as not-a-number and the infinities read as in the record bodies.
    path = make_workbook(tmp_path / "odd.xlsx",
                         {"odd": [["k", "v"], ["a", "NaN"], ["b", "inf"], ["c", "-Inf"], ["d", 1]]})
    server = servers(path)
    expected = [{"k": "a", "v": "NaN"}, {"k": "b", "v": "+Inf"}, {"k": "c", "v": "-Inf"},
                {"k": "d", "v": 1}]
    r = sql(server, "SELECT * FROM odd")
    assert (r.status_code, r.json()) == (200, expected)
    assert r.content == server.get("/api/odd").content
    assert sql(server, "SELECT v FROM odd WHERE k = 'b'").content == b'{"v":"+Inf"}\n'
    r = sql(server, "UPDATE odd SET v = 'nan' WHERE k = 'd'")
    assert (r.status_code, r.json()) == (200, [{"k": "d", "v": "NaN"}])


def test_reader_is_refused(servers, tmp_path):
    path = book(tmp_path)
    server = servers(path, "-auth", "reader")
    before = open(path, "rb").read()
    for query in ["SELECT * FROM people", "DELETE FROM people", "not even sql"]:
        r = sql(server, query)
        assert r.status_code == 403, query
        assert r.headers["Content-Type"] == "text/plain; charset=utf-8"
        assert r.content == b'{"error":"forbidden: write access required"}\n'
    assert open(path, "rb").read() == before
    # An admin may do everything a writer may.
    server = servers(path, "-auth", "admin")
    assert sql(server, "UPDATE solo SET a = 2").json() == [{"a": 2}]
    assert read_workbook(path)["solo"] == [("a",), (2,)]

