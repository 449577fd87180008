"""The rules every interface shares because the engine keeps them in one place, seen through
REST, SQL and GraphQL alike, with the file read back by openpyxl: automatic IDs never repeat an
existing one, an ID another record holds is refused, a full worksheet takes no more records,
and a write-back that cannot store a changed table fails instead of answering success."""
import json
import shutil
import zipfile

from openpyxl import Workbook

from conftest import PEOPLE, make_workbook, read_workbook


def sql(server, query):
    return server.post("/api/sql", json={"query": query})


def graphql(server, query):
    r = server.post("/graphql", data=json.dumps({"query": query}))
    assert r.status_code == 200, r.text
    return r.json()


def test_automatic_ids_follow_the_largest_id(servers, people_book):
    server = servers(people_book)
    assert server.delete("/api/people/2").status_code == 204
    assert server.post("/api/people", json={"name": "A"}).json() == {"id": 4, "name": "A"}
    assert sql(server, "DELETE FROM people WHERE id = 4").json() == {"deleted": 1}
    # The largest ID is 3 again: the deleted 4 is given anew, never an ID a record holds.
    assert sql(server, "INSERT INTO people (name) VALUES ('B')").json() == {"id": 4, "name": "B"}
    created = graphql(server, '{ create_people(name: "C") { id } }')
    assert created == {"data": {"create_people": {"id": "5"}}}
    assert server.get("/api/people/3").json()["name"] == "Grace"
    ids = [row[0] for row in read_workbook(people_book)["people"][1:] if row[0] is not None]
    assert ids == [1, 3, 4, 5]


def test_ids_another_record_holds_are_refused(servers, people_book):
    server = servers(people_book)
    before = read_workbook(people_book)
    taken = 'a record with ID \\"2\\" already exists'

    r = server.post("/api/people", json={"id": 2, "name": "Dup"})
    assert (r.status_code, r.content) == (409, b'{"error":"' + taken.encode() + b'"}\n')
    r = server.post("/api/people", json={"id": "2"})
    assert r.status_code == 409
    r = server.put("/api/people/1", json={"id": 2, "name": "Moved"})
    assert (r.status_code, r.json()) == (409, {"error": 'a record with ID "2" already exists'})

    r = sql(server, "INSERT INTO people (id, name) VALUES (2, 'Dup')")
    assert (r.status_code, r.json()) == (400, {"error": 'a record with ID "2" already exists'})
    r = sql(server, "UPDATE people SET id = 7")
    assert (r.status_code, r.json()) == (400, {"error": 'the ID "7" would be held by 3 records'})
    r = sql(server, "UPDATE people SET id = 3, name = 'X' WHERE id = 1")
    assert r.status_code == 400

    answer = graphql(server, '{ a: create_people(id: "2", name: "Dup") { id } '
                             'b: create_people(id: "9", name: "New") { id } }')
    assert answer["data"] == {"a": None, "b": {"id": "9"}}
    assert [e["message"] for e in answer["errors"]] == ['a record with ID "2" already exists']
    assert answer["errors"][0]["path"] == ["a"]

    # Nothing refused reached memory or the file; the one create that was allowed did.
    assert server.get("/api/people").json() == [
        {"id": 1, "name": "Ada", "age": 36}, {"id": 2, "name": "Alan", "age": 41},
        {"id": 3, "name": "Grace", "age": 85}, {"id": "9", "name": "New"}]
    assert read_workbook(people_book)["people"] == before["people"] + [("9", "New", None)]


def test_repeated_ids_of_a_loaded_sheet_are_served_as_they_are(servers, tmp_path):
    book = make_workbook(tmp_path / "dups.xlsx", {"t": [["id", "v"], [1, "a"], [1, "b"]]})
    server = servers(book)
    assert server.get("/api/t").json() == [{"id": 1, "v": "a"}, {"id": 1, "v": "b"}]
    assert server.get("/api/t/1").json() == {"id": 1, "v": "a"}
    # Changing something else of such a record is no conflict.
    assert server.put("/api/t/1", json={"v": "c"}).status_code == 200
    assert server.post("/api/t", json={"v": "d"}).json() == {"id": 2, "v": "d"}


def test_a_full_worksheet_takes_no_more_records(servers, tmp_path):
    # A sheet that uses its last row: 1,048,575 records below the header, nearly all empty.
    path = tmp_path / "full.xlsx"
    book = Workbook()
    sheet = book.active
    sheet.title = "t"
    sheet.append(["id", "v"])
    sheet.append([1, "first"])
    sheet["B1048576"] = "last"
    book.save(path)
    before = path.read_bytes()
    server = servers(str(path))
    full = 'the worksheet is full: table "t" already holds 1048575 records, one per row below ' \
           'its header'

    r = server.post("/api/t", json={"v": "x"})
    assert (r.status_code, r.json()) == (409, {"error": full})
    r = sql(server, "INSERT INTO t (v) VALUES ('x')")
    assert (r.status_code, r.json()) == (400, {"error": full})
    answer = graphql(server, '{ create_t(v: "x") { id } }')
    assert answer["data"] == {"create_t": None}
    assert answer["errors"][0]["message"] == full
    assert path.read_bytes() == before
    assert server.get("/api/t/1").json() == {"id": 1, "v": "first"}


def damage_sheet(path, part="xl/worksheets/sheet1.xml"):
    """Replaces the file with a copy whose sheet part is no worksheet."""
    damaged = str(path) + ".damaged"
    with zipfile.ZipFile(path) as old, zipfile.ZipFile(damaged, "w") as new:
        for item in old.infolist():
            data = old.read(item.filename)
            if item.filename == part:
                data = b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/' \
                       b'2006/main"></worksheet>'
            new.writestr(item, data)
    shutil.move(damaged, path)


def test_a_sheet_that_cannot_be_written_fails_the_write_back(servers, people_book):
    server = servers(people_book)
    good = people_book + ".good"
    shutil.copy(people_book, good)
    damage_sheet(people_book)

    r = server.post("/api/people", json={"name": "Eve"})
    assert r.status_code == 503
    assert r.json()["error"].startswith('flush failed: write sheet "people": '), r.text
    r = sql(server, "UPDATE people SET age = 1 WHERE id = 1")
    assert r.status_code == 400
    assert r.json()["error"].startswith('write sheet "people": '), r.text
    answer = graphql(server, '{ create_people(name: "Fay") { id } }')
    assert answer["data"] == {"create_people": None}
    assert answer["errors"][0]["message"].startswith('write sheet "people": ')

    # The changes stay in memory, and the next successful write-back stores them.
    shutil.copy(good, people_book)
    assert server.put("/api/people/2", json={"age": 42}).status_code == 200
    assert read_workbook(people_book)["people"] == [
        tuple(PEOPLE[0]), (1, "Ada", 1), (2, "Alan", 42), (3, "Grace", 85), (4, "Eve", None),
        (5, "Fay", None)]


def test_texts_a_cell_cannot_hold_are_refused(servers, people_book):
    server = servers(people_book, "-auth", "admin")
    before = read_workbook(people_book)
    # 32,767 UTF-16 code units fit in a cell; a character beyond U+FFFF takes two of them.
    longest = "a" * 32767
    too_long = ["a" * 32768, "\U0001F600" * 16384]
    refusal = {"error": 'value of column "name" is too long: a cell holds at most 32767 UTF-16 '
                        'code units'}
    for text in too_long:
        r = server.post("/api/people", json={"name": text})
        assert (r.status_code, r.json()) == (400, refusal)
        r = server.put("/api/people/1", json={"name": text})
        assert (r.status_code, r.json()) == (400, refusal)
        r = sql(server, f"INSERT INTO people (name) VALUES ('{text}')")
        assert (r.status_code, r.json()) == (400, refusal)
        r = sql(server, f"UPDATE people SET name = '{text}' WHERE id = 2")
        assert (r.status_code, r.json()) == (400, refusal)
        answer = graphql(server, '{ create_people(name: "%s") { id } }' % text)
        assert answer["data"] == {"create_people": None}
        assert answer["errors"][0]["message"] == refusal["error"]
    r = server.post("/api/ddl/tables", json={"sheet": "wide", "name": "wide",
                                             "columns": ["id", "b" * 32768]})
    assert (r.status_code, r.json()) == (400, {
        "error": "the name of column 2 is too long: a cell holds at most 32767 UTF-16 code "
                 "units"})
    assert read_workbook(people_book) == before
    assert server.get("/api/tables").json() == {"tables": ["people"]}

    # The longest text a cell holds is stored whole.
    r = server.post("/api/people", json={"name": longest})
    assert r.status_code == 201
    assert read_workbook(people_book)["people"][-1] == (4, longest, None)
