"""Query parameters of GET /api/{table} through the real binary: filters with every operator,
sorting over mixed kinds and empty cells, pages with X-Total-Count and Link, field selection,
the 400 of every parameter in error, and the plain list unchanged by names that are none of
ours."""
import http.client
import json

import pytest

from conftest import make_workbook

# Numbers, a text and an empty cell in qty; integers and floats in price; a column whose name
# begins with '_' (the controls' mark).
ITEMS = [
    ["id", "name", "qty", "price", "tag", "_hidden"],
    [1, "apple", 5, 1.5, "red", "a"],
    [2, "Banana", 12, 0.25, "yellow", None],
    [3, "cherry", None, 10, "red", "c"],
    [4, "date", "many", 3, None, None],
    [5, "Éclair", 12, 2.5, "brown", "e"],
    [6, "fig", -3, 100, "purple", "f"],
]
ALL = [1, 2, 3, 4, 5, 6]


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    from conftest import Server, STOP_SIGNAL
    tmp = tmp_path_factory.mktemp("queries")
    running = Server(tmp, make_workbook(tmp / "items.xlsx", {"items": ITEMS}))
    yield running
    running.stop(STOP_SIGNAL)


class RawReply:
    """A reply to a target sent exactly as written (requests would normalise its escapes)."""

    def __init__(self, server, target):
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        try:
            connection.request("GET", target)
            reply = connection.getresponse()
            self.status_code, self.headers, self.content = \
                reply.status, reply.headers, reply.read()
        finally:
            connection.close()
        self.text = self.content.decode(errors="replace")

    def json(self):
        return json.loads(self.content)


def ids(r):
    assert r.status_code == 200, r.text
    return [record["id"] for record in r.json()]


# (query string, ids in the order answered, X-Total-Count)
CASES = [
    # equality by the text form, as the ID lookup and SQL WHERE compare
    ("name=apple", [1], 1),
    ("qty=12", [2, 5], 2),
    ("qty=12.0", [], 0),
    ("price=0.25", [2], 1),
    # an empty cell before a row's last one loads as the empty text, after it as null
    ("qty=", [3], 1),
    ("qty=%3Cnil%3E", [], 0),
    ("tag=%3Cnil%3E", [4], 1),
    ("name=%C3%89clair", [5], 1),
    ("name=Apple", [], 0),
    ("qty__eq=12", [2, 5], 2),
    ("qty__ne=12", [1, 3, 4, 6], 4),
    # numbers as numbers (integers beside floats), only cells holding numbers
    ("qty__gt=5", [2, 5], 2),
    ("qty__gte=5", [1, 2, 5], 3),
    ("qty__lt=5", [6], 1),
    ("qty__lte=5", [1, 6], 2),
    ("price__gt=2.5", [3, 4, 6], 3),
    ("price__gte=2.5", [3, 4, 5, 6], 4),
    ("price__lt=3", [1, 2, 5], 3),
    ("price__lte=-1", [], 0),
    # texts by bytes, only cells holding texts
    ("name__gt=c", [3, 4, 5, 6], 4),
    ("name__lt=a", [2], 1),
    ("qty__gt=a", [4], 1),
    ("tag__lte=red", [1, 3, 5, 6], 4),
    # membership
    ("tag__in=red,brown", [1, 3, 5], 3),
    ("tag__in=%5B%22red%22%2C%22no%2Csuch%22%5D", [1, 3], 2),
    ("id__in=1,3,9", [1, 3], 2),
    ("qty__in=,many", [3, 4], 2),
    ("tag__in=%3Cnil%3E,red", [1, 3, 4], 3),
    # contains, letter case ignored, texts only
    ("name__contains=AN", [2], 1),
    ("name__contains=%C3%A9CL", [5], 1),
    ("name__contains=e", [1, 3, 4], 3),
    ("qty__contains=1", [], 0),
    ("qty__contains=", [4], 1),
    # null test
    ("tag__isnull=true", [4], 1),
    ("tag__isnull=false", [1, 2, 3, 5, 6], 5),
    ("qty__isnull=true", [3], 1),
    ("qty__lt=zzz", [4], 1),
    ("_hidden__isnull=true", [2, 4], 2),
    ("_hidden__eq=c", [3], 1),
    # several filters: all must hold
    ("tag=red&qty__isnull=false", [1], 1),
    ("qty__gt=0&qty__lt=10", [1], 1),
    # sorting: numbers, then texts, then empty cells; stable; descending keeps empties last
    ("_sort=qty", [6, 1, 2, 5, 4, 3], 6),
    ("_sort=-qty", [4, 2, 5, 1, 6, 3], 6),
    ("_sort=qty,-id", [6, 1, 5, 2, 4, 3], 6),
    ("_sort=qty&_sort=-id", [6, 1, 5, 2, 4, 3], 6),
    ("_sort=name", [2, 1, 3, 4, 6, 5], 6),
    ("_sort=tag", [5, 6, 1, 3, 2, 4], 6),
    ("_sort=-tag", [2, 1, 3, 6, 5, 4], 6),
    ("_sort=price", [2, 1, 5, 4, 3, 6], 6),
    ("_sort=_hidden", [1, 3, 5, 6, 2, 4], 6),
    # pages
    ("_limit=2", [1, 2], 6),
    ("_limit=2&_offset=5", [6], 6),
    ("_offset=4", [5, 6], 6),
    ("_offset=10", [], 6),
    ("_limit=0", [], 6),
    ("_page=2&_limit=4", [5, 6], 6),
    ("_page=3&_limit=4", [], 6),
    ("_page=1", ALL, 6),
    ("_sort=-id&_limit=2&_offset=1", [5, 4], 6),
    ("qty__isnull=false&_limit=2&_offset=1", [2, 4], 5),
    ("_sort=qty&qty__isnull=false&_limit=3&_offset=2", [2, 5, 4], 5),
    # a name that is no query parameter beside one that is
    ("foo=bar&_limit=1", [1], 6),
]


@pytest.mark.parametrize("query,expected,total", CASES)
def test_query_selects(server, query, expected, total):
    r = RawReply(server, "/api/items?" + query)
    assert ids(r) == expected, query
    assert r.headers["X-Total-Count"] == str(total)


def test_records_keep_their_members_and_kinds(server):
    r = server.get("/api/items?qty=many")
    assert r.content == (b'[{"_hidden":null,"id":4,"name":"date","price":3,"qty":"many",'
                         b'"tag":null}]\n')
    assert r.headers["Content-Type"] == "application/json"


@pytest.mark.parametrize("query,body", [
    ("_fields=name,id&_limit=2", [{"id": 1, "name": "apple"}, {"id": 2, "name": "Banana"}]),
    ("_fields=name&_fields=id,name&_limit=1", [{"id": 1, "name": "apple"}]),
    ("_fields=tag&tag__isnull=true", [{"tag": None}]),
    ("_fields=_hidden,qty&_sort=-id&_limit=1", [{"_hidden": "f", "qty": -3}]),
])
def test_field_selection(server, query, body):
    r = RawReply(server, "/api/items?" + query)
    assert r.status_code == 200, r.text
    assert r.json() == body
    # Members in the reply's usual order: ascending bytes of the names.
    for record in json.loads(r.content):
        assert list(record) == sorted(record)


def link(path, rel):
    return f'<{path}>; rel="{rel}"'


@pytest.mark.parametrize("query,links", [
    # offsets: the page's position changes, every other parameter stays as sent
    ("_limit=2&_offset=2&tag__isnull=false", [
        ("/api/items?_limit=2&_offset=0&tag__isnull=false", "first"),
        ("/api/items?_limit=2&_offset=0&tag__isnull=false", "prev"),
        ("/api/items?_limit=2&_offset=4&tag__isnull=false", "next"),
        ("/api/items?_limit=2&_offset=4&tag__isnull=false", "last")]),
    ("x=%41+b&_limit=4", [
        ("/api/items?x=%41+b&_limit=4&_offset=0", "first"),
        ("/api/items?x=%41+b&_limit=4&_offset=4", "next"),
        ("/api/items?x=%41+b&_limit=4&_offset=4", "last")]),
    ("_offset=5&_limit=2", [
        ("/api/items?_offset=0&_limit=2", "first"),
        ("/api/items?_offset=3&_limit=2", "prev"),
        ("/api/items?_offset=4&_limit=2", "last")]),
    ("_offset=50&_limit=2", [
        ("/api/items?_offset=0&_limit=2", "first"),
        ("/api/items?_offset=4&_limit=2", "prev"),
        ("/api/items?_offset=4&_limit=2", "last")]),
    # pages
    ("_page=2&_limit=2", [
        ("/api/items?_page=1&_limit=2", "first"),
        ("/api/items?_page=1&_limit=2", "prev"),
        ("/api/items?_page=3&_limit=2", "next"),
        ("/api/items?_page=3&_limit=2", "last")]),
    ("_limit=5&_page=1&name=none", [
        ("/api/items?_limit=5&_page=1&name=none", "first"),
        ("/api/items?_limit=5&_page=1&name=none", "last")]),
    ("_limit=0", [
        ("/api/items?_limit=0&_offset=0", "first"),
        ("/api/items?_limit=0&_offset=0", "last")]),
])
def test_link_header(server, query, links):
    r = RawReply(server, "/api/items?" + query)
    assert r.status_code == 200, r.text
    assert r.headers["Link"] == ", ".join(link(path, rel) for path, rel in links)


def test_link_follows_to_every_page(server):
    seen, path, pages = [], "/api/items?_sort=-price&_limit=4", 0
    while path and pages < 10:
        r = server.get(path)
        seen += ids(r)
        links = dict((rel, target) for target, rel in
                     (part.split("; rel=") for part in r.headers["Link"].split(", ")))
        path = links.get('"next"', "")[1:-1] or None
        pages += 1
    assert seen == [6, 3, 4, 5, 1, 2]


def test_no_link_without_a_limit(server):
    r = server.get("/api/items?_sort=id")
    assert "Link" not in r.headers and r.headers["X-Total-Count"] == "6"


# (query string, the parameter named, what is wrong)
ERRORS = [
    ("nosuch__gt=1", "nosuch__gt", 'no column \\"nosuch\\"'),
    ("qty__foo=1", "qty__foo", 'unknown operator \\"foo\\"'),
    ("_limit=abc", "_limit", '\\"abc\\" is not a whole number'),
    ("_limit=", "_limit", '\\"\\" is not a whole number'),
    ("_limit=1.5", "_limit", '\\"1.5\\" is not a whole number'),
    ("_limit=-1", "_limit", "must not be negative"),
    ("_offset=-5", "_offset", "must not be negative"),
    ("_limit=99999999999999999999", "_limit", "too large"),
    ("_page=0", "_page", "pages count from 1"),
    ("_page=x", "_page", '\\"x\\" is not a whole number'),
    ("_sort=nosuch", "_sort", 'no column \\"nosuch\\"'),
    ("_sort=id,-", "_sort", "an empty column name"),
    ("_fields=id,nosuch", "_fields", 'no column \\"nosuch\\"'),
    ("_fields=", "_fields", "an empty column name"),
    ("_limit=1&_limit=2", "_limit", "given twice"),
    ("_page=1&_offset=2", "_offset", "cannot be combined with _page"),
    ("tag__isnull=yes", "tag__isnull", "not true or false"),
    ("tag__in=%5B1%2C", "tag__in", "not a JSON array of values"),
    ("tag__in=%5B%5B1%5D%5D", "tag__in", "a list item is not a text or a number"),
    ("name=%zz", "name", "malformed escape in the query string"),
]


@pytest.mark.parametrize("query,parameter,what", ERRORS)
def test_parameter_errors(server, query, parameter, what):
    r = RawReply(server, "/api/items?" + query)
    assert r.status_code == 400, r.text
    assert r.headers["Content-Type"] == "application/json"
    expected = '{"error":"query parameter \\"' + parameter + '\\": ' + what + '"}\n'
    assert r.content == expected.encode()


def test_unknown_table_is_still_404(server):
    r = server.get("/api/nope?_limit=1")
    assert r.status_code == 404 and r.json() == {"error": "table not found"}


@pytest.mark.parametrize("query", ["", "?", "?foo=bar", "?_=1702000000", "?_other=1",
                                   "?nosuch=1&x", "?%zz=1", "?foo__bar=1"])
def test_plain_list_unchanged(server, query):
    plain = RawReply(server, "/api/items")
    r = RawReply(server, "/api/items" + query)
    assert r.status_code == 200
    assert r.content == plain.content
    assert set(r.headers) == set(plain.headers)
    for name in ("Content-Type", "Content-Length"):
        assert r.headers[name] == plain.headers[name]
    assert "X-Total-Count" not in r.headers and "Link" not in r.headers


@pytest.mark.parametrize("role", ["reader", "writer", "admin"])
def test_every_role_may_query(servers, tmp_path, role):
    book = make_workbook(tmp_path / "roles.xlsx", {"items": ITEMS})
    server = servers(book, "-auth", role)
    r = server.get("/api/items?tag=red&_sort=-id&_fields=id")
    assert r.status_code == 200 and r.json() == [{"id": 3}, {"id": 1}]


def test_sorted_pages_follow_changes(servers, tmp_path):
    book = make_workbook(tmp_path / "changes.xlsx", {"items": ITEMS})
    server = servers(book, "-auth", "writer")
    assert ids(server.get("/api/items?_sort=-qty&_limit=2")) == [4, 2]
    assert server.put("/api/items/4", json={"qty": 1}).status_code == 200
    assert ids(server.get("/api/items?_sort=-qty&_limit=2")) == [2, 5]
    assert server.post("/api/items", json={"id": 7, "qty": 50}).status_code == 201
    assert ids(server.get("/api/items?_sort=-qty&_limit=2")) == [7, 2]
    assert server.delete("/api/items/7").status_code == 204
    assert ids(server.get("/api/items?_sort=-qty&_limit=2")) == [2, 5]


def test_pages_of_another_allowed_origin_read_the_count_and_links(servers, tmp_path):
    app = "http://localhost:8123"
    book = make_workbook(tmp_path / "cors.xlsx", {"items": ITEMS})
    server = servers(book, "-allowed-origins", app)
    plain = server.get("/api/items", headers={"Origin": app})
    paged = server.get("/api/items?_limit=2", headers={"Origin": app})
    assert plain.headers["Access-Control-Expose-Headers"] == \
        "Allow, Retry-After, X-Content-Type-Options"
    assert paged.headers["Access-Control-Expose-Headers"] == \
        "Allow, Retry-After, X-Content-Type-Options, Link, X-Total-Count"
