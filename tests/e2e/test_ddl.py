"""The schema-change endpoints seen from outside: every route, status and body, the refusals of
names the workbook cannot hold or that would share a sheet, and the workbook file read back with
openpyxl after each change."""
import os
import shutil
import zipfile
from xml.etree import ElementTree

from conftest import PEOPLE, make_workbook, read_workbook

JSON = "application/json"


def assert_reply(r, status, body):
    assert r.status_code == status, r.text
    assert r.headers["Content-Type"] == JSON
    assert r.json() == body, r.text
    assert r.content.endswith(b"\n")


def error(message):
    return {"error": message}


def tables(server):
    return set(server.get("/api/tables").json()["tables"])


def test_create_sheet(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    r = server.post("/api/ddl/sheets", json={"name": "Orders"})
    assert r.status_code == 201
    assert r.content == b'{"sheet":"Orders","status":"created"}\n'
    assert_reply(server.get("/api/Orders"), 200, [])
    for n in (1, 2, 3):
        assert_reply(server.post("/api/Orders", json={"item": f"i{n}"}), 201,
                     {"ID": n, "item": f"i{n}"})
    book = read_workbook(people_book)
    assert list(book) == ["people", "notes", "Orders"]
    assert book["Orders"] == [("ID",), (1,), (2,), (3,)]
    # A member named NAME is taken for name.
    assert_reply(server.post("/api/ddl/sheets", json={"NAME": "Upper"}), 201,
                 {"sheet": "Upper", "status": "created"})
    assert read_workbook(people_book)["Upper"] == [("ID",)]
    assert tables(server) == {"people", "Orders", "Upper"}


def test_create_sheet_refusals(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    before = read_workbook(people_book)
    cases = [
        ("", 400, "invalid JSON: EOF"),
        ("{}", 400, "name is required"),
        ('{"name":""}', 400, "name is required"),
        ('{"name":"people"}', 409, 'sheet "people" already exists'),
        ('{"name":"PEOPLE"}', 409, 'sheet "PEOPLE" conflicts with table "people"'),
        ('{"name":"Notes"}', 409, 'sheet "Notes" conflicts with sheet "notes"'),
        ('{"name":"a:b"}', 400,
         'invalid sheet name "a:b": sheet name must not contain any of : \\ / ? * [ ]'),
        ('{"name":"x' + "y" * 31 + '"}', 400,
         'invalid sheet name "x' + "y" * 31 + '": sheet name must not be longer than 31 '
         'characters'),
        ("{\"name\":\"it's'\"}", 400,
         "invalid sheet name \"it's'\": sheet name must not begin or end with an apostrophe"),
    ]
    for body, status, message in cases:
        assert_reply(server.post("/api/ddl/sheets", data=body), status, error(message))
    for body in ["null", "[1]", '{"name":1}', '{"name":', "{" * 10000]:
        r = server.post("/api/ddl/sheets", data=body)
        assert r.status_code == 400, body
        assert r.json()["error"].startswith("invalid JSON: "), body
    assert tables(server) == {"people"}
    assert read_workbook(people_book) == before


def assert_package_is_well_formed_xml(path):
    """Every XML part of the package parses as XML 1.0 (expat refuses control characters, U+FFFE
    and U+FFFF, raw or as character references), as other programs need."""
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.endswith((".xml", ".rels")):
                ElementTree.fromstring(z.read(name))


def test_names_that_xml_cannot_hold_are_refused(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    before = read_workbook(people_book)
    message = "sheet name must not contain control characters, U+FFFE or U+FFFF"
    for name in ["a\u0000b", "\u0001", "tab\there", "line\n", "a\u001fb", "x\ufffe", "\uffffy"]:
        r = server.post("/api/ddl/sheets", json={"name": name})
        assert r.status_code == 400 and r.json()["error"].endswith(message), (name, r.text)
        r = server.post("/api/ddl/tables", json={"sheet": "s", "name": name, "columns": ["c"]})
        assert r.status_code == 400 and r.json()["error"].endswith(message), (name, r.text)
    assert tables(server) == {"people"}
    assert read_workbook(people_book) == before
    # Names and texts XML can hold all reach the file well formed: a sheet with U+FFFD and a
    # character beyond the BMP, column names and cell texts with control characters.
    odd = "\ufffd\U0001f600 \u00a0"
    assert server.post("/api/ddl/sheets", json={"name": odd}).status_code == 201
    assert server.post("/api/ddl/tables", json={"sheet": "t", "name": "t",
                                                "columns": ["id", "c\u0001", "\uffff"]}).status_code == 201
    r = server.post("/api/t", json={"id": 1, "c\u0001": "\u0000\u0002\ufffe", "\uffff": "\t\r\n"})
    assert r.status_code == 201, r.text
    assert server.post(f"/api/{odd}", json={"v": "\u0007"}).status_code == 201
    assert_package_is_well_formed_xml(people_book)
    book = read_workbook(people_book)
    assert list(book) == ["people", "notes", odd, "t"]


def test_create_table(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    # "sheet" names no table: only the table named by "name" is made; the answer echoes "sheet".
    r = server.post("/api/ddl/tables", json={"sheet": "nowhere", "name": "tasks",
                                             "columns": ["title", "done"]})
    assert r.status_code == 201
    assert r.content == (b'{"columns":["title","done"],"sheet":"nowhere","status":"created",'
                         b'"table":"tasks"}\n')
    assert tables(server) == {"people", "tasks"}
    assert_reply(server.post("/api/tasks", json={"done": "no"}), 201,
                 {"title": 1, "done": "no"})
    book = read_workbook(people_book)
    assert "nowhere" not in book
    assert book["tasks"] == [("title", "done"), (1, "no")]
    # A list holding one empty name is accepted.
    assert_reply(server.post("/api/ddl/tables", json={"sheet": "e", "name": "e", "columns": [""]}),
                 201, {"columns": [""], "sheet": "e", "status": "created", "table": "e"})


def test_create_table_refusals(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    before = read_workbook(people_book)
    required = "sheet, name, and columns are required"
    cases = [
        ({}, 400, required),
        ({"sheet": "s", "name": "n"}, 400, required),
        ({"sheet": "s", "name": "n", "columns": []}, 400, required),
        ({"sheet": "", "name": "n", "columns": ["c"]}, 400, required),
        ({"sheet": "s", "name": "n", "columns": "c"}, 400,
         'invalid JSON: member "columns" must be an array of strings, not a string'),
        ({"sheet": "s", "name": "n", "columns": ["c"] * 16385}, 400,
         "too many columns: 16385 (a sheet holds at most 16384)"),
        ({"sheet": "s", "name": "[n]", "columns": ["c"]}, 400,
         'invalid sheet name "[n]": sheet name must not contain any of : \\ / ? * [ ]'),
        # A table holding records is not redefined, whatever "sheet" names.
        ({"sheet": "people", "name": "people", "columns": ["c"]}, 409,
         'table "people" already exists and holds records'),
        ({"sheet": "s", "name": "people", "columns": ["c"]}, 409,
         'table "people" already exists and holds records'),
        ({"sheet": "people", "name": "People", "columns": ["c"]}, 409,
         'sheet "People" conflicts with table "people"'),
        ({"sheet": "s", "name": "NOTES", "columns": ["c"]}, 409,
         'sheet "NOTES" conflicts with sheet "notes"'),
    ]
    for body, status, message in cases:
        assert_reply(server.post("/api/ddl/tables", json=body), status, error(message))
    assert_reply(server.post("/api/ddl/tables", data=""), 400, error("invalid JSON: EOF"))
    assert tables(server) == {"people"}
    assert server.get("/api/people/3").json() == {"id": 3, "name": "Grace", "age": 85}
    assert read_workbook(people_book) == before


def test_renamed_table_source_sheet_is_adopted_again(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    assert_reply(server.post("/api/ddl/tables", json={"sheet": "people", "name": "staff",
                                                      "columns": ["sid", "role"]}),
                 201, {"columns": ["sid", "role"], "sheet": "people", "status": "created",
                       "table": "staff"})
    assert_reply(server.get("/api/staff"), 200, [])
    # The source sheet still holds its records, so the write-back took it up again.
    assert tables(server) == {"people", "staff"}
    assert server.get("/api/people/2").json() == {"id": 2, "name": "Alan", "age": 41}
    book = read_workbook(people_book)
    assert book["people"] == [tuple(row) for row in PEOPLE]
    assert book["staff"] == [("sid", "role")]


def test_drop_table_and_create_again(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    r = server.delete("/api/ddl/tables/people")
    assert r.status_code == 200
    assert r.content == b'{"status":"deleted","table":"people"}\n'
    # Still listed; its records list as null; its sheet is cleared and kept.
    assert tables(server) == {"people"}
    assert server.get("/api/people").content == b"null\n"
    book = read_workbook(people_book)
    assert list(book) == ["people", "notes"]
    assert all(cell is None for row in book["people"] for cell in row)
    # A record made now gets no automatic ID and reaches no cell.
    assert_reply(server.post("/api/people", json={"name": "Z"}), 201, {"name": "Z"})
    assert_reply(server.get("/api/people"), 200, [{"name": "Z"}])
    assert all(cell is None for row in read_workbook(people_book)["people"] for cell in row)
    # Emptied by a drop once more, it can be defined again.
    assert server.delete("/api/ddl/tables/people").status_code == 200
    assert_reply(server.post("/api/ddl/tables", json={"sheet": "people", "name": "people",
                                                      "columns": ["k", "v"]}),
                 201, {"columns": ["k", "v"], "sheet": "people", "status": "created",
                       "table": "people"})
    assert_reply(server.post("/api/people", json={"v": "x"}), 201, {"k": 1, "v": "x"})
    assert read_workbook(people_book)["people"][:2] == [("k", "v"), (1, "x")]
    assert_reply(server.delete("/api/ddl/tables/nope"), 404, error('table "nope" not found'))


def test_drop_sheet(servers, tmp_path):
    book_path = make_workbook(tmp_path / "book.xlsx", {
        "people": PEOPLE, "orders": [["id", "item"], [1, "pen"]], "notes": [["only a header"]]})
    server = servers(book_path, "-auth", "admin")
    r = server.delete("/api/ddl/sheets/orders")
    assert r.status_code == 200
    assert r.content == b'{"sheet":"orders","status":"deleted"}\n'
    assert tables(server) == {"people"}
    assert_reply(server.get("/api/orders"), 404, error("table not found"))
    assert list(read_workbook(book_path)) == ["people", "notes"]
    # A sheet that is no table cannot be dropped, nor a name that differs in letter case.
    assert_reply(server.delete("/api/ddl/sheets/notes"), 404, error('sheet "notes" not found'))
    assert_reply(server.delete("/api/ddl/sheets/PEOPLE"), 404, error('sheet "PEOPLE" not found'))
    assert_reply(server.delete("/api/ddl/sheets/a%22b"), 404, error('sheet "a\\"b" not found'))
    assert server.delete("/api/ddl/sheets/").status_code == 404


def test_last_sheet_is_never_dropped(servers, tmp_path):
    book_path = make_workbook(tmp_path / "solo.xlsx", {"solo": [["a"], [1]]})
    server = servers(book_path, "-auth", "admin")
    assert_reply(server.delete("/api/ddl/sheets/solo"), 200,
                 {"sheet": "solo", "status": "deleted"})
    assert tables(server) == set()
    assert list(read_workbook(book_path)) == ["solo"]


def test_failed_write_back_keeps_the_change(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    saved = people_book + ".saved"
    os.rename(people_book, saved)
    os.mkdir(people_book)  # unwritable even for root
    try:
        for method, path, body in [("DELETE", "/api/ddl/sheets/people", None),
                                   ("POST", "/api/ddl/sheets", {"name": "later"}),
                                   ("POST", "/api/ddl/tables",
                                    {"sheet": "x", "name": "cols", "columns": ["c"]}),
                                   ("DELETE", "/api/ddl/tables/later", None)]:
            r = server.request(method, path, json=body)
            assert r.status_code == 503, (method, path)
            assert r.headers["Content-Type"] == JSON
            assert r.json()["error"].startswith("flush failed: "), r.text
        # The changes stay in memory.
        assert tables(server) == {"later", "cols"}
        assert_reply(server.get("/api/people"), 404, error("table not found"))
    finally:
        shutil.rmtree(people_book)
        os.rename(saved, people_book)
    # The next successful write-back of any request stores them: the dropped sheet goes.
    assert_reply(server.post("/api/cols", json={"c": "v"}), 201, {"c": "v"})
    book = read_workbook(people_book)
    assert set(book) == {"notes", "later", "cols"}
    assert book["cols"] == [("c",), ("v",)]
