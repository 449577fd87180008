#!/usr/bin/env python3
"""Writes the benchmark workbooks and the same data as JSON for json-server.

A workbook holds the sheet `people` (id int, name text, email text, age int, score float, joined
date styled yyyy-mm-dd, active yes/no) and the sheet `orders` with a tenth as many rows, written
the way spreadsheet programs write them: shared strings, a styles part with a custom date format,
dimension, row spans and cell references, every part deflated. openpyxl is far too slow for
100,000 rows, so the XML is written here directly, and the sheet parts go into the zip a few
thousand rows at a time: the million-row workbook (--rows 1000000: 1,000,000 people, 100,000
orders, 46 MB) takes about a minute and 300 MB, most of it the shared string table.

    gen_workbooks.py OUT.xlsx --rows N [--orders M] [--unstyled] [--json OUT.json]
    gen_workbooks.py OUT.xlsx --sheets S [--rows N]

--unstyled leaves the date column without a style (the cells then show their serial numbers);
--orders overrides the orders sheet's row count (default: rows // 10).
--sheets writes S people sheets (people1, people2, ...) of N rows each (default 10) instead, for
the start-up time of a workbook with many sheets.
"""

import argparse
import datetime
import json
import zipfile
from xml.sax.saxutils import escape

FIRST_NAMES = ("Ada Alan Barbara Brian Carla Chen Dana Dmitri Elena Emeka Fatima Frank Grace "
               "Hiro Ines Ivan Jana Jorge Kai Karin Lena Luis Maya Mehmet Nadia Noah Olga Omar "
               "Priya Pablo Quinn Rosa Ravi Sara Sven Tara Tomas Uma Victor Wen Yara Zoe").split()
LAST_NAMES = ("Adams Baker Castro Dubois Eriksen Fischer Garcia Haddad Ito Jensen Kowalski Lopez "
              "Moreau Novak O'Neil Patel Quinto Rossi Schmidt Tanaka Urban Varga Weber Xu Young "
              "Zimmer Almeida Brandt Costa Dietrich").split()
PRODUCTS = ("Desk Lamp|Office Chair|Standing Desk|Monitor 27\"|Keyboard|Mouse|USB-C Hub|Webcam|"
            "Headset|Notebook A5|Pen Set|Whiteboard|Cable Tray|Laptop Stand|Desk Mat|Plant Pot|"
            "Coffee Mug|Water Bottle|Backpack|Phone Holder").split("|")

DATE_BASE = datetime.date(1899, 12, 30)  # serial 0 of the 1900 date system, past its leap quirk
FIRST_JOINED = 42005  # 2015-01-01


def person(i):
    """Row i (1-based) of the people sheet as typed values; the date as its serial number."""
    first = FIRST_NAMES[(i * 7) % len(FIRST_NAMES)]
    last = LAST_NAMES[(i * 11) % len(LAST_NAMES)]
    cents = (i * 7919) % 9973
    score = cents / 100 + (0.5 if cents % 100 == 0 else 0)  # always a fraction: stays a float
    return {
        "id": i,
        "name": f"{first} {last}",
        "email": f"{first}.{last.replace(chr(39), '')}{i}@example.com".lower(),
        "age": 18 + (i * 7) % 60,
        "score": score,
        "joined": FIRST_JOINED + (i * 13) % 3650,
        "active": "yes" if i % 3 else "no",
    }


def order(i, people):
    cents = (i * 4231) % 50000 + 99
    return {
        "id": i,
        "person_id": 1 + (i * 37) % max(people, 1),
        "product": PRODUCTS[(i * 3) % len(PRODUCTS)],
        "quantity": 1 + i % 9,
        "price": cents / 100 + (0.25 if cents % 100 == 0 else 0),
        "ordered": FIRST_JOINED + 365 + (i * 17) % 3000,
    }


PEOPLE_COLUMNS = [("id", "n"), ("name", "s"), ("email", "s"), ("age", "n"), ("score", "n"),
                  ("joined", "d"), ("active", "s")]
ORDER_COLUMNS = [("id", "n"), ("person_id", "n"), ("product", "s"), ("quantity", "n"),
                 ("price", "n"), ("ordered", "d")]


class SharedStrings:
    """The workbook's shared string table, in order of first use, as spreadsheet programs keep it."""

    def __init__(self):
        self.index = {}
        self.count = 0

    def ref(self, text):
        self.count += 1
        i = self.index.get(text)
        if i is None:
            i = self.index[text] = len(self.index)
        return i

    def xml(self):
        items = "".join(f"<si><t>{escape(t)}</t></si>" for t in self.index)
        return (XML_DECL + f'<sst xmlns="{MAIN_NS}" count="{self.count}" '
                f'uniqueCount="{len(self.index)}">{items}</sst>')


XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"


def column_letter(c):
    return chr(ord("A") + c)


def sheet_chunks(columns, rows, strings, date_style, rows_per_chunk=4096):
    """The worksheet part in pieces: header row of shared strings, then one row per record.

    Yields text a few thousand rows at a time, so that a million-row sheet is never held whole.
    """
    width = len(columns)
    last = column_letter(width - 1)
    date_attr = f' s="{date_style}"' if date_style else ""
    count = len(rows)
    spans = f'spans="1:{width}" x14ac:dyDescent="0.25"'
    header = "".join(f'<c r="{column_letter(c)}1" t="s"><v>{strings.ref(name)}</v></c>'
                     for c, (name, _) in enumerate(columns))
    yield "".join([
        XML_DECL,
        f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}" '
        'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
        'mc:Ignorable="x14ac" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac">',
        f'<dimension ref="A1:{last}{count + 1}"/>',
        '<sheetViews><sheetView workbookViewId="0"/></sheetViews>',
        '<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>',
        f'<cols><col min="1" max="{width}" width="14.7109375" customWidth="1"/></cols><sheetData>',
        f'<row r="1" {spans}>{header}</row>',
    ])
    letters = [column_letter(c) for c in range(width)]
    kinds = [kind for _, kind in columns]
    names = [name for name, _ in columns]
    parts = []
    for k, record in enumerate(rows):
        r = k + 2
        cells = []
        for letter, kind, name in zip(letters, kinds, names):
            v = record[name]
            if kind == "s":
                cells.append(f'<c r="{letter}{r}" t="s"><v>{strings.ref(v)}</v></c>')
            elif kind == "d":
                cells.append(f'<c r="{letter}{r}"{date_attr}><v>{v}</v></c>')
            else:
                cells.append(f'<c r="{letter}{r}"><v>{v!r}</v></c>')
        parts.append(f'<row r="{r}" {spans}>{"".join(cells)}</row>')
        if len(parts) == rows_per_chunk:
            yield "".join(parts)
            parts = []
    parts.append('</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" '
                 'header="0.3" footer="0.3"/></worksheet>')
    yield "".join(parts)


def sheet_xml(columns, rows, strings, date_style):
    """The worksheet part whole."""
    return "".join(sheet_chunks(columns, rows, strings, date_style))


class LazyRows:
    """Records made on demand from a row function, so that a million of them are never held."""

    def __init__(self, make, count, *extra):
        self.make, self.count, self.extra = make, count, extra

    def __len__(self):
        return self.count

    def __iter__(self):
        return (self.make(i, *self.extra) for i in range(1, self.count + 1))


STYLES = (XML_DECL + f'<styleSheet xmlns="{MAIN_NS}">'
          '<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd"/></numFmts>'
          '<fonts count="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/>'
          '<family val="2"/><scheme val="minor"/></font></fonts>'
          '<fills count="2"><fill><patternFill patternType="none"/></fill>'
          '<fill><patternFill patternType="gray125"/></fill></fills>'
          '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
          '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
          '</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
          '<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium2" '
          'defaultPivotStyle="PivotStyleLight16"/></styleSheet>')

CONTENT_TYPES = (XML_DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                 '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                 '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                 '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
                 '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                 '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
                 '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
                 '</Types>')

ROOT_RELS = (XML_DECL + f'<Relationships xmlns="{PKG_REL_NS}">'
             '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>'
             '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
             '</Relationships>')

WORKBOOK = (XML_DECL + f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
            '<workbookPr defaultThemeVersion="166925"/><bookViews>'
            '<workbookView xWindow="0" yWindow="0" windowWidth="28800" windowHeight="12300"/></bookViews>'
            '<sheets><sheet name="people" sheetId="1" r:id="rId1"/>'
            '<sheet name="orders" sheetId="2" r:id="rId2"/></sheets><calcPr calcId="191029"/></workbook>')

WORKBOOK_RELS = (XML_DECL + f'<Relationships xmlns="{PKG_REL_NS}">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                 '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>'
                 '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
                 '<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
                 '</Relationships>')

CORE = (XML_DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
        '<dc:creator>bench</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">2026-01-01T00:00:00Z</dcterms:created>'
        '</cp:coreProperties>')

APP = (XML_DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       '<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity></Properties>')


def write_workbook(path, people, orders, styled):
    """Writes the package; the sheet parts go into the zip as they are made, piece by piece."""
    strings = SharedStrings()
    date_style = 1 if styled else 0
    parts = [
        ("[Content_Types].xml", lambda: [CONTENT_TYPES]),
        ("_rels/.rels", lambda: [ROOT_RELS]),
        ("xl/workbook.xml", lambda: [WORKBOOK]),
        ("xl/_rels/workbook.xml.rels", lambda: [WORKBOOK_RELS]),
        ("xl/worksheets/sheet1.xml", lambda: sheet_chunks(PEOPLE_COLUMNS, people, strings, date_style)),
        ("xl/worksheets/sheet2.xml", lambda: sheet_chunks(ORDER_COLUMNS, orders, strings, date_style)),
        ("xl/styles.xml", lambda: [STYLES]),
        ("xl/sharedStrings.xml", lambda: [strings.xml()]),  # complete once the sheets are written
        ("docProps/core.xml", lambda: [CORE]),
        ("docProps/app.xml", lambda: [APP]),
    ]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, chunks in parts:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with z.open(info, "w") as part:
                for text in chunks():
                    part.write(text.encode("utf-8"))


def write_many_sheets(path, sheets, rows):
    """A workbook of `sheets` people sheets with `rows` records each, sharing one string table."""
    strings = SharedStrings()
    people = [person(i) for i in range(1, rows + 1)]
    sheet = sheet_xml(PEOPLE_COLUMNS, people, strings, 1).encode("utf-8")
    worksheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
    overrides = "".join(f'<Override PartName="/xl/worksheets/sheet{n}.xml" ContentType="{worksheet_type}"/>'
                        for n in range(1, sheets + 1))
    content_types = CONTENT_TYPES.replace(
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>',
        overrides)
    sheet_list = "".join(f'<sheet name="people{n}" sheetId="{n}" r:id="rId{n}"/>'
                         for n in range(1, sheets + 1))
    workbook = WORKBOOK.replace(WORKBOOK[WORKBOOK.index("<sheets>") + 8:WORKBOOK.index("</sheets>")],
                                sheet_list)
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    workbook_rels = (XML_DECL + f'<Relationships xmlns="{PKG_REL_NS}">' +
                     "".join(f'<Relationship Id="rId{n}" Type="{rel}worksheet" Target="worksheets/sheet{n}.xml"/>'
                             for n in range(1, sheets + 1)) +
                     f'<Relationship Id="rId{sheets + 1}" Type="{rel}styles" Target="styles.xml"/>'
                     f'<Relationship Id="rId{sheets + 2}" Type="{rel}sharedStrings" Target="sharedStrings.xml"/>'
                     '</Relationships>')
    parts = [("[Content_Types].xml", content_types.encode()), ("_rels/.rels", ROOT_RELS.encode()),
             ("xl/workbook.xml", workbook.encode()), ("xl/_rels/workbook.xml.rels", workbook_rels.encode())]
    parts += [(f"xl/worksheets/sheet{n}.xml", sheet) for n in range(1, sheets + 1)]
    parts += [("xl/styles.xml", STYLES.encode()), ("xl/sharedStrings.xml", strings.xml().encode()),
              ("docProps/core.xml", CORE.encode()), ("docProps/app.xml", APP.encode())]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in parts:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=6)


def as_json_record(record, date_columns):
    """The record as the server shows it: dates as their displayed yyyy-mm-dd text."""
    out = dict(record)
    for name in date_columns:
        out[name] = (DATE_BASE + datetime.timedelta(days=record[name])).isoformat()
    return out


def write_json(path, people, orders):
    data = {
        "people": [as_json_record(p, ["joined"]) for p in people],
        "orders": [as_json_record(o, ["ordered"]) for o in orders],
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=2)  # the form json-server itself writes back


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--rows", type=int)
    parser.add_argument("--orders", type=int)
    parser.add_argument("--unstyled", action="store_true")
    parser.add_argument("--json")
    parser.add_argument("--sheets", type=int)
    args = parser.parse_args()
    if args.sheets is not None:
        write_many_sheets(args.out, args.sheets, 10 if args.rows is None else args.rows)
        return
    if args.rows is None:
        parser.error("--rows is required")
    order_rows = args.rows // 10 if args.orders is None else args.orders
    people = LazyRows(person, args.rows)
    orders = LazyRows(order, order_rows, args.rows)
    write_workbook(args.out, people, orders, styled=not args.unstyled)
    if args.json:
        write_json(args.json, people, orders)


if __name__ == "__main__":
    main()
