"""The GraphQL endpoint and the explorer page seen from outside the process: start-ups that stop
on names GraphQL cannot take, each resolver, variables, errors with paths and locations, the write
guard, the refusals, and the workbook after creates read back with openpyxl."""
import json
import os
import re

import pytest
import requests

from conftest import free_port, make_workbook, read_workbook, run_to_exit


def name_rule(name):
    return f'Names must match /^[_a-zA-Z][_a-zA-Z0-9]*$/ but "{name}" does not.'


def logged_error(out):
    """The error of the start-up's "failed to create graphql handler" record, unquoted."""
    m = re.search(r'^time=\S+ level=ERROR msg="failed to create graphql handler" error=(".*")$',
                  out, re.M)
    assert m, out
    return json.loads(m.group(1))


START_FAILURES = [
    # (sheets, extra flags, the messages of which the start-up logs one)
    ({"Sheet 1": [["id"], [1]]}, [],
     [name_rule(n) for n in ["Sheet 1", "get_Sheet 1", "list_Sheet 1", "create_Sheet 1"]]),
    ({"staff": [["id", "First Name"], [1, "Ada"]]}, ["-debug"], [name_rule("First Name")]),
    # An empty header cell between named ones is a column with the empty name.
    ({"staff": [["id", None, "note"], [1, 2, 3]]}, [], [name_rule("")]),
    # An empty header row over data rows: a table without columns.
    ({"staff": [[], [1, 2]]}, [],
     ["staff fields must be an object with field names as keys or a function which return such "
      "an object."]),
    ({"people": [["id"], [1]], "Query": [["id"], [1]]}, ["-quiet", "-log-file", "LOG"],
     ['Schema must contain unique named types but contains multiple types named "Query".']),
]


@pytest.mark.parametrize("sheets,flags,messages", START_FAILURES,
                         ids=["blank in sheet", "blank in header", "header gap", "no columns",
                              "sheet named Query"])
def test_names_graphql_cannot_take_stop_the_start_up(tmp_path, sheets, flags, messages):
    book = make_workbook(tmp_path / "book.xlsx", sheets)
    log_file = tmp_path / "server.log"
    flags = [str(log_file) if f == "LOG" else f for f in flags]
    status, out, err = run_to_exit(
        tmp_path, ["-file", book, "-host", "127.0.0.1", "-port", str(free_port()), *flags])
    assert status == 1, (out, err)
    if "-quiet" in flags:
        # Quiet with a log file: JSON lines on standard output and in the file.
        records = [json.loads(line) for line in log_file.read_text().splitlines()]
        failed = [r for r in records if r["msg"] == "failed to create graphql handler"]
        assert len(failed) == 1 and failed[0]["level"] == "ERROR", records
        assert failed[0]["error"] in messages
    else:
        assert logged_error(out) in messages
        assert "msg=listening" not in out


PEOPLE = [["id", "name", "email"], [1, "Ada", "ada@example.com"], [2, "Alan", None],
          [3, "Grace", "grace@example.com"]]


@pytest.fixture
def book(tmp_path):
    return make_workbook(tmp_path / "book.xlsx",
                         {"people": PEOPLE, "scores": [["k", "v"], ["a", 2.5], ["b", "1e6"]],
                          "notes": [["only a header"]]})


def graphql(server, query=None, variables=None, **members):
    body = dict(members)
    if query is not None:
        body["query"] = query
    if variables is not None:
        body["variables"] = variables
    r = server.post("/graphql", data=json.dumps(body))
    assert r.status_code == 200, r.text
    assert r.headers["Content-Type"] == "application/json"
    assert r.content.endswith(b"}\n")
    return r.json()


def test_read_fields(servers, book):
    server = servers(book)
    assert sorted(graphql(server, "{ tables }")["data"]["tables"]) == ["people", "scores"]
    r = server.post("/graphql", json={"query": "{ tables }"})
    assert set(r.json()) == {"data"}
    assert graphql(server, '{ get_people(id: "2") { id name email } }') == {
        "data": {"get_people": {"id": "2", "name": "Alan", "email": "<nil>"}}}
    for query in ['{ get_people(id: "02") { id } }', '{ get_people(id: "9") { id } }',
                  '{ get_people { id name } }', '{ get_people(id: "") { id name } }']:
        assert graphql(server, query) == {"data": {"get_people": None}}, query
    assert graphql(server, "{ list_scores { k v } }") == {
        "data": {"list_scores": [{"k": "a", "v": "2.5"}, {"k": "b", "v": "1e+06"}]}}


def test_result_keys_are_in_byte_order(servers, book):
    server = servers(book)
    r = server.post("/graphql", json={
        "query": '{ list_people { name id } zeta: tables get_people(id: "1") { email id } }'})
    assert r.status_code == 200
    body = r.content.decode()
    assert body.index('"get_people"') < body.index('"list_people"') < body.index('"zeta"')
    assert body.startswith('{"data":{"get_people":{"email":"ada@example.com","id":"1"},'
                           '"list_people":[{"id":"1","name":"Ada"},')


def test_creates_reach_the_workbook(servers, book):
    server = servers(book)
    assert graphql(server, '{ create_people(name: "Dee") { id name email } }') == {
        "data": {"create_people": {"id": "4", "name": "Dee", "email": "<nil>"}}}
    assert graphql(server, '{ create_people(id: "7", name: "Eve") { id } }') == {
        "data": {"create_people": {"id": "7"}}}
    assert graphql(server, '{ get_people(id: "7") { name } }') == {
        "data": {"get_people": {"name": "Eve"}}}
    # Two aliases of one create field both append, in one request; the automatic ID follows
    # the largest ID, the text "7" included.
    assert graphql(server, '{ a: create_people(name: "Fay") { id } '
                           'b: create_people(name: "Gus") { id } }') == {
        "data": {"a": {"id": "8"}, "b": {"id": "9"}}}
    rows = read_workbook(book)["people"]
    # The automatic ID is a number cell; a given ID is stored as the text it arrived as.
    assert rows[4:] == [(4, "Dee", None), ("7", "Eve", None), (8, "Fay", None),
                        (9, "Gus", None)]
    assert read_workbook(book)["notes"] == [("only a header",)]


def test_variables_of_every_json_type(servers, book):
    server = servers(book)
    query = ("query Make($id: String, $name: String, $email: String) "
             "{ create_people(id: $id, name: $name, email: $email) { id name email } }")
    cases = [
        ({"id": 30, "name": True, "email": "x@y"}, {"id": "30", "name": "true", "email": "x@y"}),
        ({"id": 2.5, "name": False, "email": 1e21}, {"id": "2.5", "name": "false",
                                                      "email": "1e+21"}),
        ({"id": "x1", "name": [1, "a", None], "email": {"b": 2, "a": [True]}},
         {"id": "x1", "name": "[1 a <nil>]", "email": "map[a:[true] b:2]"}),
        # Null and missing variables count as not given.
        ({"id": None, "name": "Hal"}, {"id": "31", "name": "Hal", "email": "<nil>"}),
    ]
    for variables, want in cases:
        got = graphql(server, query, variables, operationName="Make")
        assert got == {"data": {"create_people": want}}, variables
    assert read_workbook(book)["people"][4:] == [
        ("30", "true", "x@y"), ("2.5", "false", "1e+21"),
        ("x1", "[1 a <nil>]", "map[a:[true] b:2]"), (31, "Hal", None)]


def test_errors_carry_locations_and_paths(servers, book, tmp_path):
    server = servers(book)
    got = graphql(server, "{ tables\n  list_people { nope } }")
    assert got["data"] is None
    [error] = got["errors"]
    assert error["message"].startswith('Cannot query field "nope" on type "people".')
    assert error["locations"] == [{"line": 2, "column": 17}] and "path" not in error

    got = graphql(server, "{\n  tables(")
    assert got["data"] is None
    [error] = got["errors"]
    assert error["message"].startswith("Syntax Error GraphQL request (2:10) ")
    assert "\n\n" in error["message"]
    assert error["locations"] == [{"line": 2, "column": 10}]

    # A resolver's failure: the field is null, its error has the field's location and path, and
    # the other fields still resolve. Here the write-back fails because the file is gone.
    os.remove(book)
    got = graphql(server, '{ tables\n    made: create_people(name: "Ivy") { id } }')
    assert got["data"]["made"] is None
    assert sorted(got["data"]["tables"]) == ["people", "scores"]
    [error] = got["errors"]
    assert error["message"].startswith("open for flush: ")
    assert error["locations"] == [{"line": 2, "column": 5}]
    assert error["path"] == ["made"]
    assert list(error) == ["message", "locations", "path"]
    # The record stays in memory.
    assert graphql(server, '{ get_people(id: "4") { name } }') == {
        "data": {"get_people": {"name": "Ivy"}}}


def test_operations_that_cannot_run(servers, book):
    server = servers(book)
    before = read_workbook(book)
    cases = [
        ({"query": 'mutation { create_people(name: "X") { id } }'},
         "Schema is not configured for mutations"),
        ({"query": "subscription { tables }"}, "Schema is not configured for subscriptions"),
        ({"query": "query A { tables } query B { tables }"},
         "Must provide operation name if query contains multiple operations."),
        ({"query": "query A { tables }", "operationName": "B"}, 'Unknown operation named "B".'),
        ({}, "Must provide an operation."),
        ({"query": None, "variables": None}, "Must provide an operation."),
        ({"query": "# only a comment"}, "Must provide an operation."),
    ]
    for body, message in cases:
        r = server.post("/graphql", data=json.dumps(body))
        assert r.status_code == 200
        assert r.json() == {"data": None, "errors": [{"message": message, "locations": []}]}, body
    r = server.post("/graphql", data=b"null")
    assert r.content == (b'{"data":null,"errors":[{"message":"Must provide an operation.",'
                         b'"locations":[]}]}\n')
    # A string literal is the only literal a String argument takes; nothing runs.
    got = graphql(server, '{ a: create_people(name: "Y") { id } b: create_people(name: 5) { id } }')
    assert got["data"] is None and len(got["errors"]) == 1
    assert read_workbook(book) == before
    assert len(graphql(server, "{ list_people { id } }")["data"]["list_people"]) == 3


def test_bodies_that_cannot_be_decoded(servers, book):
    server = servers(book)
    for body in [b"", b"not json", b"[]", b'"text"', b"42", b'{"query": 5}',
                 b'{"query": "{ tables }", "variables": []}', b'{"operationName": true}', b"{"]:
        r = server.post("/graphql", data=body, headers={"Content-Type": "application/json"})
        assert r.status_code == 400, body
        assert r.content == b'{"error":"invalid JSON"}\n', body
        assert r.headers["Content-Type"] == "text/plain; charset=utf-8"
        assert r.headers["X-Content-Type-Options"] == "nosniff"
    # Whatever the declared type; member names in any letter case; only the first value counts.
    r = server.post("/graphql", data=b'{"Query": "{ get_people(id: \\"1\\") { name } }"} tail',
                    headers={"Content-Type": "text/plain"})
    assert r.status_code == 200
    assert r.content == b'{"data":{"get_people":{"name":"Ada"}}}\n'


@pytest.mark.parametrize("role,status", [("reader", 403), ("writer", 200), ("admin", 200)])
def test_the_endpoint_needs_write_access(servers, book, role, status):
    server = servers(book, "-auth", role)
    r = server.post("/graphql", json={"query": "{ tables }"})
    assert r.status_code == status
    if status == 403:
        assert r.content == b'{"error":"forbidden: write access required"}\n'
        assert r.headers["Content-Type"] == "text/plain; charset=utf-8"


def test_explorer_page_only_in_debug_mode(servers, book):
    server = servers(book)
    r = server.get("/graphql")
    assert r.status_code == 405
    assert "GraphiQL" not in r.text

    server = servers(book, "-debug")
    r = server.get("/graphql?anything=1")
    assert r.status_code == 200
    assert r.headers["Content-Type"] == "text/html; charset=utf-8"
    page = r.text
    assert page.startswith("<!DOCTYPE html>") and page.endswith("</html>")
    assert "<title>GraphiQL</title>" in page and '<div id="graphiql">Loading...</div>' in page
    # Every file from the CDN is a pinned version with its integrity hash.
    tags = re.findall(r"<(?:script|link)\b[^>]*\b(?:src|href)=[^>]*>", page)
    assert len(tags) == 4, tags
    for tag in tags:
        assert re.search(r'(?:src|href)="https://[^"]+@\d+\.\d+\.\d+/[^"]+"', tag), tag
        assert re.search(r' integrity="sha384-[A-Za-z0-9+/]{64}"', tag), tag
        assert ' crossorigin="anonymous"' in tag, tag
    assert "graphiql.min.css" in tags[0] and "graphiql.min.js" in tags[-1]
    assert "graphiql.createFetcher({ url: '/graphql' })" in page
    assert server.post("/graphql", json={"query": "{ tables }"}).status_code == 200


def test_tables_follow_schema_changes_while_fields_stay(servers, book):
    server = servers(book, "-auth", "admin")
    r = server.post("/api/ddl/sheets", json={"name": "later"})
    if r.status_code == 404 and r.text == "404 page not found\n":
        pytest.skip("the schema-change routes are not in this build")
    assert r.status_code == 201, r.text
    assert sorted(graphql(server, "{ tables }")["data"]["tables"]) == ["later", "people", "scores"]
    got = graphql(server, "{ list_later { ID } }")
    assert got["data"] is None
    assert got["errors"][0]["message"].startswith('Cannot query field "list_later" on type "Query".')

    assert server.delete("/api/ddl/sheets/people").status_code == 200
    got = graphql(server, '{ list_people { id } get_people(id: "1") { id } '
                          'create_people(name: "Z") { id } }')
    assert got["data"] == {"create_people": None, "get_people": None, "list_people": []}
    assert got["errors"] == [{"message": "table not found: people",
                              "locations": [{"line": 1, "column": 49}],
                              "path": ["create_people"]}]


@pytest.mark.parametrize("role", ["reader", "writer", "admin"])
def test_get_runs_reads_for_every_role_and_refuses_creates(servers, book, role):
    server = servers(book, "-auth", role)
    before = read_workbook(book)
    query = 'query Q($id: String) { get_people(id: $id) { name } tables }'
    r = server.get("/graphql", params={"query": query, "variables": json.dumps({"id": "2"}),
                                       "operationName": "Q"})
    assert r.status_code == 200
    assert r.headers["Content-Type"] == "application/json"
    data = r.json()["data"]
    assert data["get_people"] == {"name": "Alan"}
    assert sorted(data["tables"]) == ["people", "scores"]

    # A create field over GET, whatever the role, even one that may write: 405, nothing appended.
    for params in [{"query": '{ create_people(name: "Eve") { id } }'},
                   {"query": "query R { tables } query W { ...C } "
                             "fragment C on Query { create_people { id } }",
                    "operationName": "W"}]:
        r = server.get("/graphql", params=params)
        assert r.status_code == 405, params
        assert r.headers["Allow"] == "POST"
        assert r.content == (b'{"error":"method not allowed: a create field runs only in a '
                             b'POST request"}\n')
    assert read_workbook(book) == before

    # POST keeps its writer guard, also for a read.
    status = 403 if role == "reader" else 200
    assert server.post("/graphql", json={"query": "{ tables }"}).status_code == status


def test_get_without_query_parameter(servers, book):
    # Without debug mode there is no page: 405, as before queries could come by GET.
    r = servers(book).get("/graphql", params={"anything": "1"})
    assert (r.status_code, r.content, r.headers["Allow"]) == (405, b"", "POST")

    server = servers(book, "-debug")
    assert "<title>GraphiQL</title>" in server.get("/graphql").text
    r = server.get("/graphql", params={"query": "{ tables }"})
    assert r.status_code == 200 and "tables" in r.json()["data"]
    # Parameters that cannot be decoded get the reply of an undecodable POST body.
    r = server.get("/graphql", params={"query": "{ tables }", "variables": "[1]"})
    assert (r.status_code, r.content) == (400, b'{"error":"invalid JSON"}\n')
    assert r.headers["Content-Type"] == "text/plain; charset=utf-8"
