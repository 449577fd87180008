"""The API description in debug mode: the OpenAPI document on /openapi.json (content, key order,
indented HTML-safe form) and the Swagger UI page on /swagger (the document inside a single-quoted
script string); neither route exists without debug mode."""
import json
import re

import pytest

from conftest import make_workbook

DEBUG = ("-debug",)


def html_safe(text):
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def indented(document):
    """The form the server writes: sorted keys, two blanks per level, HTML-safe, a line feed."""
    return html_safe(json.dumps(document, indent=2, sort_keys=True, ensure_ascii=False)) + "\n"


def compact(document):
    return html_safe(json.dumps(document, separators=(",", ":"), sort_keys=True,
                                ensure_ascii=False))


def string_schema():
    return {"type": "string"}


def record_schema(columns):
    """Every column as text; "required" names each column once, and is absent without one."""
    schema = {"type": "object", "properties": {c: string_schema() for c in columns}}
    if columns:
        schema["required"] = list(dict.fromkeys(columns))
    return schema


def json_body(schema):
    return {"content": {"application/json": {"schema": schema}}}


def id_parameter(name="id"):
    return [{"name": name, "in": "path", "required": True, "schema": string_schema()}]


def query_parameter(name, description, schema):
    return {"name": name, "in": "query", "required": False, "description": description,
            "schema": schema}


def list_parameters(columns):
    """The list operation's query parameters: an equality filter per column (none for a name
    that begins with '_', which is a control's), the operator filters as one object, the
    controls."""
    parameters = [query_parameter(c, f"Only records whose {c} has exactly this text form",
                                  string_schema())
                  for c in sorted(set(columns), key=lambda c: c.encode())
                  if c and not c.startswith("_")]
    parameters.append({
        **query_parameter(
            "_filters",
            "Filters with an operator, as column__operator: value. Operators: eq, ne, gt, gte, "
            "lt, lte (numbers as numbers, texts by bytes), in (comma-separated, or a JSON array), "
            "contains (letter case ignored), isnull (true or false). Example: "
            "{\"age__gte\": \"18\", \"name__contains\": \"ad\"}",
            {"type": "object", "additionalProperties": string_schema()}),
        "style": "form", "explode": True, "example": {}})
    count = lambda minimum: {"type": "integer", "minimum": minimum}  # noqa: E731
    parameters += [
        query_parameter("_sort", "Columns to sort by, comma-separated; a leading - sorts "
                        "descending", string_schema()),
        query_parameter("_fields", "Columns to show, comma-separated", string_schema()),
        query_parameter("_limit", "At most this many records", count(0)),
        query_parameter("_offset", "Skip this many of the selected records", count(0)),
        query_parameter("_page", "Page number from 1, of _limit records (10 without _limit)",
                        count(1)),
    ]
    return parameters


def expected_paths(tables):
    """The paths of the document for tables {name: columns}, written out from the endpoints."""
    paths = {"/api/tables": {"get": {
        "summary": "List all tables", "operationId": "listTables",
        "responses": {"200": {"description": "List of table names", **json_body({
            "type": "object",
            "properties": {"tables": {"type": "array", "items": string_schema()}}})}}}}}
    for name, columns in tables.items():
        schema = record_schema(columns)
        not_found = {"404": {"description": "Not found"}}
        paths[f"/api/{name}"] = {
            "get": {"summary": f"List all {name}", "operationId": f"list{name}",
                    "parameters": list_parameters(columns),
                    "responses": {"200": {"description": f"Array of {name}",
                                          **json_body({"type": "array", "items": schema})}}},
            "post": {"summary": f"Create a new {name}", "operationId": f"create{name}",
                     "requestBody": {"required": True, **json_body(schema)},
                     "responses": {"201": {"description": "Created", **json_body(schema)}}},
        }
        paths[f"/api/{name}/{{id}}"] = {
            "get": {"summary": f"Get {name} by ID", "operationId": f"get{name}",
                    "parameters": id_parameter(),
                    "responses": {"200": {"description": f"A single {name}", **json_body(schema)},
                                  **not_found}},
            "put": {"summary": f"Update {name} by ID", "operationId": f"update{name}",
                    "parameters": id_parameter(),
                    "requestBody": {"required": True, **json_body(schema)},
                    "responses": {"200": {"description": "Updated"}, **not_found}},
            "delete": {"summary": f"Delete {name} by ID", "operationId": f"delete{name}",
                       "parameters": id_parameter(),
                       "responses": {"204": {"description": "Deleted"}, **not_found}},
        }
    forbidden = {"403": {"description": "Forbidden"}}
    paths["/api/sql"] = {"post": {
        "summary": "Execute a SQL query", "operationId": "execSQL",
        "requestBody": {"required": True, **json_body(
            {"type": "object", "properties": {"query": string_schema()}})},
        "responses": {"200": {"description": "Query result"},
                      "400": {"description": "Bad request"}, **forbidden}}}
    paths["/api/ddl/sheets"] = {"post": {
        "summary": "Create a new sheet", "operationId": "createSheet",
        "requestBody": {"required": True, **json_body(
            {"type": "object", "properties": {"name": string_schema()}})},
        "responses": {"201": {"description": "Created"}, **forbidden}}}
    paths["/api/ddl/sheets/{sheet}"] = {"delete": {
        "summary": "Delete a sheet", "operationId": "deleteSheet",
        "parameters": id_parameter("sheet"),
        "responses": {"200": {"description": "Deleted"}, **forbidden,
                      "404": {"description": "Not found"}}}}
    paths["/api/ddl/tables"] = {"post": {
        "summary": "Create a table on a sheet", "operationId": "createTable",
        "requestBody": {"required": True, **json_body({"type": "object", "properties": {
            "sheet": string_schema(), "name": string_schema(),
            "columns": {"type": "array", "items": string_schema()}}})},
        "responses": {"201": {"description": "Created"}, **forbidden}}}
    paths["/api/ddl/tables/{table}"] = {"delete": {
        "summary": "Drop a table", "operationId": "deleteTable",
        "parameters": id_parameter("table"),
        "responses": {"200": {"description": "Deleted"}, **forbidden,
                      "404": {"description": "Not found"}}}}
    return paths


def expected_document(tables):
    return {
        "openapi": "3.0.3",
        "info": {"title": "gridmill",
                 "description": "RESTful API over Excel tables. Supports REST CRUD, GraphQL, "
                                "SQL, and DDL.",
                 "version": "0.2.0"},
        "paths": expected_paths(tables),
        "servers": [{"url": "http://localhost:3000", "description": "Local dev"}],
    }


def embedded_document_text(page):
    """The text the page hands to JSON.parse, with the script-string escapes undone."""
    match = re.search(r"JSON\.parse\('((?:[^'\\]|\\.)*)'\)", page)
    assert match, page
    return re.sub(r"\\(.)", r"\1", match.group(1))


def test_document_content_and_form(servers, tmp_path):
    tables = {"Customers": ["id", "name", "email"], "orders": ["id", "item", "qty"]}
    book = make_workbook(tmp_path / "book.xlsx", {
        "Customers": [tables["Customers"], [1, "Ada", "ada@example.com"]],
        "orders": [tables["orders"], [7, "pen", 2]],
        "notes": [["a sheet with a header only is no table"]],
    })
    server = servers(book, *DEBUG)
    r = server.get("/openapi.json")
    assert r.status_code == 200
    assert r.headers["Content-Type"] == "application/json"
    document = r.json()
    assert document == expected_document(tables)
    # Keys sorted by bytes everywhere (capitals first), two blanks per level, a final line feed.
    assert r.text == indented(document)
    assert list(document) == ["info", "openapi", "paths", "servers"]
    assert list(document["paths"]) == [
        "/api/Customers", "/api/Customers/{id}", "/api/ddl/sheets", "/api/ddl/sheets/{sheet}",
        "/api/ddl/tables", "/api/ddl/tables/{table}", "/api/orders", "/api/orders/{id}",
        "/api/sql", "/api/tables"]
    # The server entry names port 3000 whatever the server listens on.
    assert server.port != 3000


def test_tables_named_like_fixed_paths(servers, tmp_path):
    book = make_workbook(tmp_path / "book.xlsx", {
        "tables": [["id", "label"], [1, "x"]],
        "sql": [["id", "statement"], [1, "select"]],
    })
    paths = servers(book, *DEBUG).get("/openapi.json").json()["paths"]
    tables = paths["/api/tables"]
    assert sorted(tables) == ["get", "post"]
    assert tables["get"]["summary"] == "List all tables"
    assert tables["get"]["operationId"] == "listtables"
    assert list(paths["/api/sql"]) == ["post"]
    assert paths["/api/sql"]["post"]["operationId"] == "execSQL"
    assert paths["/api/sql/{id}"]["get"]["operationId"] == "getsql"


def test_document_stays_valid_with_tables_named_like_its_own_parts(servers, tmp_path):
    # Tables, Sheet and Table repeat fixed operation ids; braces would be path templates, '%'
    # an escape and '#' the end of the path; a repeated header is one required name.
    # Names GraphQL cannot take stop the start-up, so those sheets are written into the file
    # after the start, and a write-back adopts them.
    def sheets(names):
        return {name: [["id", "note", "id"], [1, "x", 2]] for name in names}
    path = tmp_path / "book.xlsx"
    server = servers(make_workbook(path, sheets(["Tables", "Sheet", "Table"])), *DEBUG)
    make_workbook(path, sheets(["Tables", "Sheet", "Table", "{id}", "100%", "n#1"]))
    assert server.post("/api/Table", json={}).status_code == 201
    paths = server.get("/openapi.json").json()["paths"]
    ids = [op["operationId"] for item in paths.values() for op in item.values()]
    assert len(ids) == len(set(ids)), ids
    assert paths["/api/tables"]["get"]["operationId"] == "listTables"
    assert paths["/api/Tables"]["get"]["operationId"] == "listTables_2"
    assert paths["/api/Sheet/{id}"]["delete"]["operationId"] == "deleteSheet_2"
    for key, name in [("/api/%7Bid%7D", "{id}"), ("/api/100%25", "100%"), ("/api/n%231", "n#1")]:
        item = paths[key]
        assert item["get"]["summary"] == f"List all {name}"
        assert item["post"]["requestBody"]["content"]["application/json"]["schema"] == \
            record_schema(["id", "note", "id"])
        assert f"{key}/{{id}}" in paths
        # The key, with its escapes, is the path a client sends.
        assert server.get(key + "/2").json() == {"id": 2, "note": "x"}, key


AWKWARD_TABLE = "O'Brien"
SCRIPT_COLUMN = "</script><script>alert(1)</script>"
BACKSLASH_COLUMN = 'back\\slash "quoted"'
MARKUP_TABLE = 'a<b>&c "Zoë"'


@pytest.fixture
def awkward_server(servers, tmp_path):
    """A server whose awkward tables arrive while it runs: names GraphQL cannot take stop the
    start-up, so the sheets are written into the file from outside after the start, and the next
    write-back adopts them as tables."""
    path = tmp_path / "awkward.xlsx"
    people = [["id", "name"], [1, "Ada"]]
    server = servers(make_workbook(path, {"people": people}), *DEBUG)
    make_workbook(path, {
        "people": people,
        AWKWARD_TABLE: [["id", SCRIPT_COLUMN, BACKSLASH_COLUMN], [1, "x", "y"]],
        MARKUP_TABLE: [["ключ", "名前"], ["k", "v"]],
    })
    assert server.post("/api/people", json={}).status_code == 201
    return server


def test_awkward_names_in_document_and_page(awkward_server):
    server = awkward_server
    r = server.get("/openapi.json")
    document = r.json()
    assert r.text == indented(document)
    assert not set("<>&") & set(r.text)
    assert '"/api/a\\u003cb\\u003e\\u0026c \\"Zoë\\"": {' in r.text
    assert document["paths"][f"/api/{AWKWARD_TABLE}"]["post"]["requestBody"]["content"][
        "application/json"]["schema"]["required"] == ["id", SCRIPT_COLUMN, BACKSLASH_COLUMN]

    page = server.get("/swagger")
    assert page.status_code == 200
    assert page.headers["Content-Type"] == "text/html; charset=utf-8"
    html = page.text
    # JSON.parse receives exactly the compact JSON of the document.
    assert embedded_document_text(html) == compact(document)
    assert "O\\'Brien" in html
    assert r'back\\\\slash \\\"quoted\\\"' in html
    # No text of the document can end the script element: only the page's own two do.
    assert html.count("</script") == 2
    assert html.count("<script") == 2
    for path in ["/swagger/", "/swagger/index.html", "/swagger/a/b"]:
        again = server.get(path)
        assert (again.status_code, again.text) == (200, html), path


def test_page_template(servers, people_book):
    html = servers(people_book, *DEBUG).get("/swagger").text
    assert html.startswith('<!DOCTYPE html>\n<html lang="en">')
    assert html.endswith("</html>\n")
    assert "<title>gridmill - Swagger UI</title>" in html
    assert '<div id="swagger-ui"></div>' in html
    for file, tag in [("swagger-ui.css", "link"), ("swagger-ui-bundle.js", "script")]:
        match = re.search(rf'<{tag} [^>]*"https://[^"]+/swagger-ui-dist@(5\.\d+\.\d+)/{file}"[^>]*>',
                          html)
        assert match, file
        assert re.search(r'integrity="sha384-[A-Za-z0-9+/]{64}"', match.group(0)), match.group(0)
        assert " crossorigin" in match.group(0)
    assert "dom_id: '#swagger-ui'" in html


def test_routes_absent_without_debug(servers, people_book):
    server = servers(people_book)
    for path in ["/openapi.json", "/swagger", "/swagger/", "/swagger/index.html"]:
        r = server.get(path)
        assert (r.status_code, r.text) == (404, "404 page not found\n"), path


def test_document_follows_schema_changes(servers, people_book):
    server = servers(people_book, *DEBUG, "-auth", "admin")
    created = server.post("/api/ddl/sheets", json={"name": "added"})
    if created.status_code == 404 and created.text == "404 page not found\n":
        pytest.skip("the schema-change routes are not in this build yet")
    assert created.status_code == 201
    assert server.delete("/api/ddl/tables/people").status_code == 200
    paths = server.get("/openapi.json").json()["paths"]
    assert paths["/api/added"]["post"]["requestBody"]["content"]["application/json"][
        "schema"] == record_schema(["ID"])
    # A dropped table stays, with an empty record schema.
    assert paths["/api/people/{id}"]["get"]["responses"]["200"]["content"]["application/json"][
        "schema"] == record_schema([])
    assert server.delete("/api/ddl/sheets/people").status_code == 200
    paths = server.get("/openapi.json").json()["paths"]
    assert "/api/people" not in paths and "/api/people/{id}" not in paths
