"""The record endpoints seen from outside: every route and status, the error bodies, automatic
IDs, lookups by the text form of the ID, and the workbook file read back with openpyxl after each
change."""
import os
import shutil

from conftest import PEOPLE, make_workbook, read_workbook

JSON = "application/json"
ADA = {"id": 1, "name": "Ada", "age": 36}
ALAN = {"id": 2, "name": "Alan", "age": 41}
GRACE = {"id": 3, "name": "Grace", "age": 85}


def assert_error(r, status, message):
    assert r.status_code == status, r.text
    assert r.headers["Content-Type"] == JSON
    assert r.content == b'{"error":' + bytes(f'"{message}"', "utf-8") + b"}\n", r.content


def assert_invalid_json(r):
    assert r.status_code == 400, r.text
    assert r.headers["Content-Type"] == JSON
    assert r.json()["error"].startswith("invalid JSON: "), r.text


def test_reads(servers, people_book):
    server = servers(people_book)
    r = server.get("/api/tables")
    assert (r.status_code, r.headers["Content-Type"]) == (200, JSON)
    assert r.content == b'{"tables":["people"]}\n'

    r = server.get("/api/people")
    assert r.status_code == 200 and r.headers["Content-Type"] == JSON
    # Members in ascending byte order, no blanks, one line feed.
    assert r.content == (b'[{"age":36,"id":1,"name":"Ada"},{"age":41,"id":2,"name":"Alan"},'
                         b'{"age":85,"id":3,"name":"Grace"}]\n')
    assert server.get("/api/people/").json() == [ADA, ALAN, GRACE]
    assert server.get("/api/people/2").content == b'{"age":41,"id":2,"name":"Alan"}\n'

    assert_error(server.get("/api/people/02"), 404, "record not found")
    assert_error(server.get("/api/people/4"), 404, "record not found")
    assert_error(server.get("/api/People"), 404, "table not found")
    assert_error(server.get("/api/notes"), 404, "table not found")  # a header alone is no table
    assert_error(server.get("/api/nope/1"), 404, "table not found")
    assert server.get("/api/people/2/x").status_code == 404


def test_ids_of_every_kind(servers, tmp_path):
    book = make_workbook(tmp_path / "ids.xlsx", {
        "ids": [["key", "v"], ["abc", 1], [1000000.5, 2], [None, None], ["007", 4],
                     ["NaN", 5], [2.5, 6]],
    })
    server = servers(book)
    # The text "007" loads as the integer 7; floats of a million or more take the exponent form.
    # A row without cells holds null in every column.
    cases = [("abc", "abc"), ("1.0000005e+06", 1000000.5), ("%3Cnil%3E", None), ("7", 7),
             ("2.5", 2.5)]
    for segment, key in cases:
        r = server.get("/api/ids/" + segment)
        assert r.status_code == 200, segment
        assert r.json()["key"] == key, segment
    for segment in ["ABC", "1000000.5", "007", "2.50"]:
        assert_error(server.get("/api/ids/" + segment), 404, "record not found")
    # Not-a-number cannot be a JSON number: it is written as a string, never as an empty body.
    r = server.get("/api/ids")
    assert r.status_code == 200 and r.content.endswith(b"\n")
    assert r.json()[4] == {"key": "NaN", "v": 5}
    assert server.get("/api/ids/NaN").json() == {"key": "NaN", "v": 5}


def test_changes_reach_the_file(servers, people_book):
    server = servers(people_book)
    r = server.post("/api/people", data='{"name":"Eve","age":30,"nick":"E"}')
    assert (r.status_code, r.headers["Content-Type"]) == (201, JSON)
    assert r.content == b'{"age":30,"id":4,"name":"Eve","nick":"E"}\n'
    r = server.post("/api/people", data="{}")
    assert (r.status_code, r.json()) == (201, {"id": 5})
    # A present ID keeps its value, even null.
    r = server.post("/api/people", json={"id": None, "name": "Nil"})
    assert (r.status_code, r.json()) == (201, {"id": None, "name": "Nil"})
    # Of two values, only the first is read.
    r = server.post("/api/people", data='{"name":"One"} {"name":"Two"}')
    assert (r.status_code, r.json()) == (201, {"id": 6, "name": "One"})

    rows = read_workbook(people_book)["people"]
    # The key that is no column is not stored; null and missing values leave their cells empty.
    assert rows == [tuple(PEOPLE[0]), (1, "Ada", 36), (2, "Alan", 41), (3, "Grace", 85),
                    (4, "Eve", 30), (5, None, None), (None, "Nil", None), (6, "One", None)]
    # The header-only sheet is untouched.
    assert read_workbook(people_book)["notes"] == [("only a header",)]

    r = server.put("/api/people/4", data='{"age":31,"city":"Oslo"}')
    assert (r.status_code, r.json()) == (200, {"age": 31, "id": 4, "name": "Eve", "nick": "E",
                                               "city": "Oslo"})
    assert server.get("/api/people").json()[3]["city"] == "Oslo"
    # A body of null changes nothing.
    r = server.put("/api/people/4", data="null")
    assert (r.status_code, r.json()["age"]) == (200, 31)
    # Naming the ID column moves the record.
    r = server.put("/api/people/5", json={"id": 50})
    assert (r.status_code, r.json()) == (200, {"id": 50})
    assert_error(server.get("/api/people/5"), 404, "record not found")
    assert server.get("/api/people/50").json() == {"id": 50}
    assert_error(server.put("/api/people/99", data="{}"), 404, "record not found")
    assert_error(server.put("/api/nope/1", data="{}"), 404, "table not found")

    r = server.delete("/api/people/2")
    assert (r.status_code, r.headers["Content-Type"], r.content) == (204, JSON, b"")
    assert_error(server.delete("/api/people/2"), 404, "record not found")
    assert_error(server.delete("/api/nope/2"), 404, "table not found")

    rows = read_workbook(people_book)["people"]
    # The later rows moved up by one; the former last row is empty.
    assert rows[:7] == [tuple(PEOPLE[0]), (1, "Ada", 36), (3, "Grace", 85), (4, "Eve", 31),
                        (50, None, None), (None, "Nil", None), (6, "One", None)]
    assert all(cell is None for row in rows[7:] for cell in row)

    # After a restart the keys that were no columns are gone.
    server.stop()
    server = servers(people_book)
    assert server.get("/api/people/4").json() == {"id": 4, "name": "Eve", "age": 31}


def test_number_ids(servers, people_book):
    server = servers(people_book)
    # The JSON number 5 is the float 5, answered and found as 5.
    assert server.post("/api/people", data='{"id":5,"name":"Five"}').content == (
        b'{"id":5,"name":"Five"}\n')
    assert server.get("/api/people/5").json()["name"] == "Five"
    # A float of a million or more is found under its exponent form until a restart ...
    assert server.post("/api/people", data='{"id":2000000,"name":"Big"}').status_code == 201
    assert server.get("/api/people/2e+06").json()["name"] == "Big"
    assert server.get("/api/people/2000000").status_code == 404
    server.stop()
    # ... after which the cell reads back as an integer.
    server = servers(people_book)
    assert server.get("/api/people/2000000").json()["name"] == "Big"


def test_bodies_that_are_no_object(servers, people_book):
    server = servers(people_book)
    before = read_workbook(people_book)
    assert_error(server.post("/api/people", data=""), 400, "invalid JSON: EOF")
    for body in [b"null", b"[1,2]", b'"x"', b"{", b'{"a":1,}', b"1e999", b'{"a":1e400}',
                 b"[" * 100000, b"{\"a\":" * 100000]:
        assert_invalid_json(server.post("/api/people", data=body))
    # The body is decoded before the table is looked up.
    assert_invalid_json(server.post("/api/nope", data="{"))
    assert_invalid_json(server.put("/api/nope/1", data="nope"))
    assert_error(server.put("/api/people/1", data=""), 400, "invalid JSON: EOF")
    assert server.get("/api/people").json() == [ADA, ALAN, GRACE]
    assert read_workbook(people_book) == before
    # Invalid UTF-8 is read as U+FFFD, not refused.
    r = server.post("/api/people", data=b'{"name":"a\xffb"}')
    assert (r.status_code, r.json()["name"]) == (201, "a\ufffdb")


def test_json_output_forms(servers, people_book):
    server = servers(people_book)
    r = server.post("/api/people", data='{"id":"x","f":30.0,"s":"<a&b>\\u2028","z":-0.0,'
                                         '"t":1e21,"small":1.5e-7,"b":true,"l":[null,{"k":1}]}')
    assert r.status_code == 201
    assert r.content == (b'{"b":true,"f":30,"id":"x","l":[null,{"k":1}],"s":"\\u003ca\\u0026b'
                         b'\\u003e\\u2028","small":1.5e-7,"t":1e+21,"z":-0}\n')


def test_patch_is_not_allowed(servers, people_book):
    server = servers(people_book)
    for path, allow in [("/api/people", {"GET", "POST"}),
                        ("/api/people/1", {"GET", "PUT", "DELETE"})]:
        r = server.request("PATCH", path, data="{}")
        assert (r.status_code, r.content) == (405, b""), path
        assert set(v.strip() for v in r.headers["Allow"].split(",")) == allow, path
    r = server.request("POST", "/api/tables", data="{}")
    assert_error(r, 404, "table not found")  # a table named tables


def test_failed_write_back_keeps_the_change(servers, people_book):
    server = servers(people_book)
    saved = people_book + ".saved"
    os.rename(people_book, saved)
    os.mkdir(people_book)  # unwritable even for root
    try:
        r = server.post("/api/people", json={"name": "Kept"})
        assert r.status_code == 503 and r.headers["Content-Type"] == JSON
        assert r.json()["error"].startswith("flush failed: "), r.text
        r = server.put("/api/people/1", json={"age": 99})
        assert r.status_code == 503
        assert r.json()["error"].startswith("flush failed: ")
        r = server.delete("/api/people/2")
        assert r.status_code == 503
        assert r.json()["error"].startswith("flush failed: ")
        # The changes stay in memory.
        assert server.get("/api/people").json() == [
            {"id": 1, "name": "Ada", "age": 99}, GRACE, {"id": 4, "name": "Kept"}]
    finally:
        shutil.rmtree(people_book)
        os.rename(saved, people_book)
    # The next successful write-back stores every change.
    assert server.post("/api/people", json={"name": "Next"}).status_code == 201
    assert read_workbook(people_book)["people"] == [
        tuple(PEOPLE[0]), (1, "Ada", 99), (3, "Grace", 85), (4, "Kept", None),
        (5, "Next", None)]


def test_lookups_follow_changes_made_elsewhere(servers, people_book):
    server = servers(people_book)
    for _ in range(3):  # repeated lookups of an unchanged table
        assert server.get("/api/people/2").json() == ALAN
    # Changes through SQL are seen by the next lookup.
    r = server.post("/api/sql", json={"query": "UPDATE people SET id = 22 WHERE id = 2"})
    assert r.status_code == 200, r.text
    assert_error(server.get("/api/people/2"), 404, "record not found")
    for _ in range(3):
        assert server.get("/api/people/22").json()["name"] == "Alan"
    r = server.post("/api/sql", json={"query": "DELETE FROM people WHERE id = 1"})
    assert r.status_code == 200, r.text
    for _ in range(2):
        assert server.get("/api/people/22").json()["name"] == "Alan"
        assert server.get("/api/people/3").json() == GRACE
    assert server.put("/api/people/3", json={"id": 33}).status_code == 200
    assert server.get("/api/people/33").json()["name"] == "Grace"
    assert server.delete("/api/people/22").status_code == 204
    assert server.get("/api/people/33").json()["name"] == "Grace"
    assert_error(server.get("/api/people/22"), 404, "record not found")
