"""Workbooks written back by the server, checked by two independent readers: openpyxl, and an
office suite (soffice, headless) converting the first sheet to CSV as it shows it. The parts the
server does not model (a chart with its drawing, a macro project) must come out byte for byte."""
import csv
import datetime
import os
import shutil
import signal
import subprocess
import zipfile
from pathlib import Path
from xml.etree import ElementTree

from openpyxl import Workbook, load_workbook
from openpyxl.chart import BarChart, Reference

SOFFICE = shutil.which("soffice")
CONVERT_SECONDS = 180  # a fresh profile is made on the first start, which takes a while

REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
OFFICE_REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
VBA_PART = "xl/vbaProject.bin"
VBA_TYPE = "application/vnd.ms-office.vbaProject"
VBA_REL = "http://schemas.microsoft.com/office/2006/relationships/vbaProject"
MACRO_WORKBOOK_TYPE = "application/vnd.ms-excel.sheet.macroEnabled.main+xml"


def office_csv(book, tmp_path):
    """The first sheet of the workbook as soffice shows it, converted to comma-separated UTF-8,
    as a list of rows. Each call uses its own profile folder, so runs never share an instance."""
    assert SOFFICE, "soffice not found: scripts/setup.sh installs libreoffice-calc-nogui"
    out = tmp_path / "office-csv"
    profile = tmp_path / "office-profile"
    cmd = [SOFFICE, f"-env:UserInstallation={profile.as_uri()}", "--headless", "--norestore",
           "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", str(out),
           str(book)]
    # Its own process group, so that a hung conversion is stopped with every process it started.
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        output, _ = proc.communicate(timeout=CONVERT_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise AssertionError(f"soffice did not convert {book} within {CONVERT_SECONDS} s")
    converted = out / (Path(book).stem + ".csv")
    assert proc.returncode == 0 and converted.exists(), output.decode(errors="replace")
    with open(converted, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def parts(path, names):
    """The named parts of a package: their CRC and uncompressed bytes."""
    with zipfile.ZipFile(path) as z:
        return {name: (z.getinfo(name).CRC, z.read(name)) for name in names}


def xml_part(path, name):
    with zipfile.ZipFile(path) as z:
        return ElementTree.fromstring(z.read(name))


def rows_of(sheet):
    return [[c.value for c in row] for row in sheet.iter_rows()]


# --- a workbook with a formula column, a date column and a chart ------------------------------

CHART_PARTS = ["xl/charts/chart1.xml", "xl/drawings/drawing1.xml",
               "xl/drawings/_rels/drawing1.xml.rels", "xl/worksheets/_rels/sheet1.xml.rels"]


def make_orders_book(path):
    book = Workbook()
    orders = book.active
    orders.title = "orders"
    orders.append(["id", "item", "qty", "price", "total", "due"])
    orders.append([1, "tea", 2, 1.5, "=C2*D2", datetime.date(2024, 3, 1)])
    orders.append([2, "cake", 1, 4.25, "=C3*D3", datetime.date(2024, 3, 2)])
    for cell in ("F2", "F3"):
        orders[cell].number_format = "yyyy-mm-dd"
    chart = BarChart()
    chart.add_data(Reference(orders, min_col=3, min_row=1, max_row=3), titles_from_data=True)
    orders.add_chart(chart, "H2")
    book.save(path)
    return str(path)


def test_formula_date_and_chart_survive_record_changes(servers, tmp_path):
    book = make_orders_book(tmp_path / "orders.xlsx")
    before = parts(book, CHART_PARTS)
    server = servers(book)

    r = server.put("/api/orders/1", json={"qty": 5})
    assert r.status_code == 200, r.text
    r = server.put("/api/orders/2", json={"item": "carrot cake", "price": 4.5})
    assert r.status_code == 200, r.text
    r = server.post("/api/orders",
                    json={"id": 3, "item": "pie", "qty": 3, "price": 2, "due": "2024-03-05"})
    assert r.status_code == 201, r.text
    server.stop()

    # openpyxl: the formulas and the dates keep their stored form, the changes are there.
    sheet = load_workbook(book)["orders"]
    assert rows_of(sheet) == [
        ["id", "item", "qty", "price", "total", "due"],
        [1, "tea", 5, 1.5, "=C2*D2", datetime.datetime(2024, 3, 1)],
        [2, "carrot cake", 1, 4.5, "=C3*D3", datetime.datetime(2024, 3, 2)],
        [3, "pie", 3, 2, None, "2024-03-05"],
    ]
    assert sheet["F2"].number_format == "yyyy-mm-dd"
    assert len(sheet._charts) == 1  # openpyxl still finds the chart through the sheet's drawing

    # The office suite computes the formulas from the changed cells and shows the dates.
    assert office_csv(book, tmp_path) == [
        ["id", "item", "qty", "price", "total", "due"],
        ["1", "tea", "5", "1.5", "7.5", "2024-03-01"],
        ["2", "carrot cake", "1", "4.5", "4.5", "2024-03-02"],
        ["3", "pie", "3", "2", "", "2024-03-05"],
    ]

    # The chart, its drawing and the sheet's link to the drawing are untouched.
    assert parts(book, CHART_PARTS) == before
    sheet_xml = xml_part(book, "xl/worksheets/sheet1.xml")
    drawing = sheet_xml.find(f"{{{MAIN_NS}}}drawing")
    assert drawing is not None
    rels = xml_part(book, "xl/worksheets/_rels/sheet1.xml.rels")
    targets = {rel.get("Id"): rel.get("Target") for rel in rels}
    assert targets[drawing.get(f"{{{OFFICE_REL_NS}}}id")].endswith("drawings/drawing1.xml")


# --- a macro-enabled workbook with a macro project part ---------------------------------------

# Not a real project: the server must carry any bytes through unchanged.
VBA_BYTES = bytes(range(256)) * 16 + b"gridmill macro part"


def inline_row(number, values):
    cells = []
    for column, value in zip("ABC", values):
        ref = f"{column}{number}"
        if isinstance(value, str):
            cells.append(f'<c r="{ref}" t="inlineStr"><is><t>{value}</t></is></c>')
        else:
            cells.append(f'<c r="{ref}"><v>{value}</v></c>')
    return f'<row r="{number}">{"".join(cells)}</row>'


def make_macro_book(path, rows):
    sheet_data = "".join(inline_row(n, row) for n, row in enumerate(rows, start=1))
    files = {
        "[Content_Types].xml":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<Types xmlns="{TYPES_NS}">'
            '<Default Extension="rels" '
            'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'<Override PartName="/xl/workbook.xml" ContentType="{MACRO_WORKBOOK_TYPE}"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            f'<Override PartName="/{VBA_PART}" ContentType="{VBA_TYPE}"/>'
            '</Types>',
        "_rels/.rels":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<Relationships xmlns="{REL_NS}">'
            f'<Relationship Id="rId1" Type="{OFFICE_REL_NS}/officeDocument" '
            'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<workbook xmlns="{MAIN_NS}" xmlns:r="{OFFICE_REL_NS}">'
            '<sheets><sheet name="people" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<Relationships xmlns="{REL_NS}">'
            f'<Relationship Id="rId1" Type="{OFFICE_REL_NS}/worksheet" '
            'Target="worksheets/sheet1.xml"/>'
            f'<Relationship Id="rId2" Type="{VBA_REL}" Target="vbaProject.bin"/>'
            '</Relationships>',
        "xl/worksheets/sheet1.xml":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<worksheet xmlns="{MAIN_NS}"><sheetData>{sheet_data}</sheetData></worksheet>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)
        z.writestr(VBA_PART, VBA_BYTES)
    return str(path)


def test_macro_project_survives_record_changes(servers, tmp_path):
    book = make_macro_book(tmp_path / "macros.xlsm",
                           [["id", "name", "score"], [1, "Ada", 90], [2, "Alan", 75],
                            [3, "Grace", 85]])
    before = parts(book, [VBA_PART])
    server = servers(book)

    assert server.put("/api/people/2", json={"score": 99}).status_code == 200
    assert server.post("/api/people", json={"name": "Edsger", "score": 70}).status_code == 201
    assert server.delete("/api/people/1").status_code == 204
    server.stop()

    expected = [["id", "name", "score"], [2, "Alan", 99], [3, "Grace", 85], [4, "Edsger", 70]]
    # The former last row is empty after the deletion moved the records up.
    assert rows_of(load_workbook(book)["people"]) == expected
    assert office_csv(book, tmp_path) == [[str(v) for v in row] for row in expected]

    # The macro part, its content type, its relationship and the workbook's type are all kept.
    assert parts(book, [VBA_PART]) == before
    types = {o.get("PartName"): o.get("ContentType")
             for o in xml_part(book, "[Content_Types].xml") if o.get("PartName")}
    assert types[f"/{VBA_PART}"] == VBA_TYPE
    assert types["/xl/workbook.xml"] == MACRO_WORKBOOK_TYPE
    rels = xml_part(book, "xl/_rels/workbook.xml.rels")
    assert any(r.get("Type") == VBA_REL and r.get("Target") == "vbaProject.bin" for r in rels)
