"""Loading workbooks that are large in some direction, seen from outside the process: thousands
of sheets, a sheet that inflates to hundreds of megabytes, a load stopped by a signal, and sheets
whose cells disagree with their rows. The workbooks are written here as raw XML, which openpyxl
would take minutes for, and kept small on disk."""
import re
import signal
import subprocess
import time
import zipfile

import pytest
from openpyxl.utils import get_column_letter

from conftest import BINARY, not_on_windows, run_to_exit

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
WORKSHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"


def write_package(path, sheets):
    """A workbook of sheets, a list of (name, parts of the sheetData XML), each part bytes; the
    parts are written one after the other, so a sheet may be far larger than memory needs to be."""
    overrides = "".join(f'<Override PartName="/xl/worksheets/sheet{n}.xml" '
                        f'ContentType="{WORKSHEET_TYPE}"/>' for n in range(1, len(sheets) + 1))
    content_types = (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        f'{overrides}</Types>')
    root_rels = (f'<Relationships xmlns="{PKG_REL}"><Relationship Id="rId1" '
                 f'Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    workbook = (f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL}"><sheets>' +
                "".join(f'<sheet name="{name}" sheetId="{n}" r:id="rId{n}"/>'
                        for n, (name, _) in enumerate(sheets, 1)) + "</sheets></workbook>")
    workbook_rels = (f'<Relationships xmlns="{PKG_REL}">' +
                     "".join(f'<Relationship Id="rId{n}" Type="{REL}/worksheet" '
                             f'Target="worksheets/sheet{n}.xml"/>' for n in range(1, len(sheets) + 1))
                     + "</Relationships>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", root_rels)
        z.writestr("xl/workbook.xml", workbook)
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels)
        for n, (_, parts) in enumerate(sheets, 1):
            with z.open(f"xl/worksheets/sheet{n}.xml", "w", force_zip64=True) as f:
                f.write(f'<worksheet xmlns="{MAIN_NS}"><sheetData>'.encode())
                for part in parts:
                    f.write(part)
                f.write(b"</sheetData></worksheet>")
    return str(path)


def row(r, *values):
    cells = "".join(f'<c r="{chr(65 + i)}{r}" t="inlineStr"><is><t>{v}</t></is></c>'
                    if isinstance(v, str) else f'<c r="{chr(65 + i)}{r}"><v>{v}</v></c>'
                    for i, v in enumerate(values))
    return f'<row r="{r}">{cells}</row>'.encode()


def status_mib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(rf"^{field}:\s+(\d+) kB$", f.read(), re.M).group(1)) / 1024


def resident_mib(pid):
    return status_mib(pid, "VmRSS")


def largest_mappings(pid, count=8):
    """The mappings that hold the most resident memory, for a failure's message."""
    mappings, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                current = line.strip()
            elif line.startswith("Rss:"):
                mappings.append((int(line.split()[1]), current))
    return "\n".join(f"{kib} kB {name}" for kib, name in sorted(mappings, reverse=True)[:count])


WIDEST = 16384


def wide_rows(records):
    """A header naming every column a sheet has, c1 to c16384, and records that hold one number
    each: record r (in row r) holds r in a column that moves across the width from row to row,
    so that record 2 holds it in c1 and record 3 in c132."""
    header = "".join(f'<c r="{get_column_letter(c)}1" t="inlineStr"><is><t>c{c}</t></is></c>'
                     for c in range(1, WIDEST + 1))
    rows = [f'<row r="1">{header}</row>'.encode()]
    for r in range(2, records + 2):
        ref = get_column_letter((r - 2) * 131 % WIDEST + 1) + str(r)
        rows.append(f'<row r="{r}"><c r="{ref}"><v>{r}</v></c></row>'.encode())
    return rows


def wide_record(values):
    """A record of the wide sheet: values by column number; null past the last of them, the empty
    text in the columns before it that hold nothing."""
    last = max(values)
    return {f"c{c}": values.get(c, "" if c < last else None) for c in range(1, WIDEST + 1)}


def test_thousands_of_sheets_load_and_serve(servers, tmp_path):
    # Each sheet's part, relationship and string counts are found directly, not by a search of
    # all the others: 3,000 sheets start as a few do (the harness waits 20 seconds at most).
    count = 3000
    sheet = [row(1, "id", "name"), row(2, 1, "one"), row(3, 2, "two")]
    book = write_package(tmp_path / "sheets.xlsx", [(f"s{n}", sheet) for n in range(count)])
    server = servers(book)
    assert len(server.get("/api/tables").json()["tables"]) == count
    assert server.get("/api/s2999/2").json() == {"id": 2, "name": "two"}
    r = server.post("/api/s1500", json={"name": "three"})
    assert r.status_code == 201 and r.json() == {"id": 3, "name": "three"}


def test_memory_of_a_large_sheet_is_given_back_after_the_load(servers, tmp_path):
    # A sheet that inflates to 256 MiB, nearly all of it blanks between its rows; what the
    # tables hold is tiny, and so must be what the process holds once it serves.
    blanks = b" " * (1 << 20)
    parts = [row(1, "id", "label"), row(2, 1, "first")] + [blanks] * 256 + [row(3, 2, "last")]
    book = write_package(tmp_path / "airy.xlsx", [("airy", parts)])
    server = servers(book)
    assert server.get("/api/airy/2").json() == {"id": 2, "label": "last"}
    # Half the sheet: the heap may keep some tens of MiB of freed memory warm for later replies.
    held = resident_mib(server.proc.pid)
    assert held < 128, (f"{held:.0f} MiB resident after loading a 256 MiB sheet; the largest "
                        f"mappings:\n{largest_mappings(server.proc.pid)}")
    # The memory is taken again when a write-back needs the sheet, and given back after it.
    assert server.put("/api/airy/1", json={"label": "changed"}).status_code == 200
    assert server.get("/api/airy/1").json() == {"id": 1, "label": "changed"}


@pytest.mark.parametrize("sig,status", [
    pytest.param(signal.SIGTERM, 143, marks=not_on_windows("wine ends a process on SIGTERM")),
    (signal.SIGINT, 130)])
def test_a_signal_stops_a_long_start_up(tmp_path, sig, status):
    # Enough rows to keep the load busy for a while after the first log line.
    rows = [row(1, "id", "name", "score")] + [row(r, r, f"name {r}", r * 0.5)
                                              for r in range(2, 400_002)]
    book = write_package(tmp_path / "big.xlsx", [("big", rows)])
    out_path = tmp_path / f"out-{sig}.txt"
    with open(out_path, "wb") as out:
        proc = subprocess.Popen([BINARY, "-file", book, "-host", "127.0.0.1", "-port", "0"],
                                stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        deadline = time.time() + 20
        while "starting gridmill" not in out_path.read_text() and time.time() < deadline:
            time.sleep(0.005)
        proc.send_signal(sig)
        try:
            code = proc.wait(timeout=60)
        finally:
            proc.kill()
    text = out_path.read_text()
    assert code == status, text
    assert re.search(rf'level=INFO msg="start-up interrupted" signal={int(sig)}$', text,
                     re.M), text
    assert "discovered tables" not in text and "listening" not in text, text


def test_a_cell_that_names_another_row_is_a_damaged_sheet(servers, tmp_path):
    cases = [
        [row(1, "id", "name"), b'<row r="2"><c r="A3"><v>1</v></c></row>'],
        [row(1, "id", "name"), b'<row r="2"><c r="A2"><v>1</v></c><c r="B1"><v>2</v></c></row>'],
        [row(1, "id", "name"), b'<row><c r="A2"><v>1</v></c></row>', b'<row><c r="A2"/></row>'],
    ]
    for n, parts in enumerate(cases):
        book = write_package(tmp_path / f"damaged{n}.xlsx", [("t", parts)])
        code, out, err = run_to_exit(tmp_path, ["-file", book])
        assert code == 1, out
        assert re.search(r'msg="failed to open excel file" error="read sheet \\"t\\": damaged xml '
                         r'in xl/worksheets/sheet1\.xml: cell of row \d refers to row \d', out), out
    # Cells without references, or whose references agree with their rows, read as before.
    book = write_package(tmp_path / "fine.xlsx", [("t", [
        b'<row><c t="inlineStr"><is><t>a</t></is></c><c r="B1" t="inlineStr"><is><t>x</t></is>'
        b'</c></row>',
        b'<row><c r="A2"><v>1</v></c><c><v>2</v></c></row>'])])
    assert servers(book).get("/api/t").json() == [{"a": 1, "x": 2}]


# 3,000 records under a header of 16,384 names, one value each: a value per header position
# would take about 2 GB; what the cells hold takes a few MB.
WIDE_RECORDS = 3000
WIDE_PEAK_MIB = 250


def test_memory_of_a_wide_sheet_follows_its_cells(servers, tmp_path):
    book = write_package(tmp_path / "wide.xlsx", [("wide", wide_rows(WIDE_RECORDS))])
    server = servers(book)
    assert server.get("/api/wide/2").json() == wide_record({1: 2})
    r = server.post("/api/sql", json={"query": "SELECT * FROM wide WHERE c132 = 3"})
    assert r.status_code == 200 and r.json() == wide_record({132: 3})
    # A change is written back through every column position of every record.
    r = server.put("/api/wide/2", json={"c16384": "last", "c9": None})
    assert r.status_code == 200
    assert r.json() == {f"c{c}": None for c in range(1, WIDEST + 1)} | {"c1": 2, "c16384": "last"}
    peak = status_mib(server.proc.pid, "VmHWM")
    assert peak < WIDE_PEAK_MIB, f"{peak:.0f} MiB at the peak"
    server.stop()
    # Read again, the record shows the blanks before its last cell.
    again = servers(book)
    assert again.get("/api/wide/2").json() == wide_record({1: 2, 16384: "last"})
    r = again.post("/api/sql", json={"query": "SELECT * FROM wide WHERE c132 = 3"})
    assert r.json() == wide_record({132: 3})


def test_memory_of_a_wide_sheet_adopted_at_a_write_back_follows_its_cells(servers, tmp_path):
    small = [row(1, "id", "name"), row(2, 1, "one")]
    book = write_package(tmp_path / "book.xlsx", [("t", small)])
    server = servers(book)
    # A sheet added from outside, then a change: the write-back adopts it as a table.
    write_package(tmp_path / "added.xlsx", [("t", small), ("wide", wide_rows(WIDE_RECORDS))])
    (tmp_path / "added.xlsx").replace(book)
    r = server.post("/api/t", json={"name": "two"})
    assert r.status_code == 201, r.text
    peak = status_mib(server.proc.pid, "VmHWM")
    assert peak < WIDE_PEAK_MIB, f"{peak:.0f} MiB at the peak"
    assert server.get("/api/wide/2").json() == wide_record({1: 2})
