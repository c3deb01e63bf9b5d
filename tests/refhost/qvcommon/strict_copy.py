#!/usr/bin/python3
"""Writes a Strict Open XML copy of an .xlsx package: the same parts under the Strict
namespace and relationship-type names. With --iso-dates also as Excel writes Strict: a
number cell whose style shows a date holds the ISO 8601 date-time (t="d") instead of
the serial.  Usage: strict_copy.py [--iso-dates] IN.xlsx OUT.xlsx
"""
import datetime
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

NAMES = [
    ("http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main"),
    ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
     "http://purl.oclc.org/ooxml/officeDocument/relationships"),
    ("http://schemas.openxmlformats.org/drawingml/2006/main", "http://purl.oclc.org/ooxml/drawingml/main"),
]
MAIN = "{%s}" % NAMES[0][0]
BUILTIN_DATES = set(range(14, 23)) | {45, 46, 47}
CELL = re.compile(rb'<((?:\w+:)?)c\b([^>]*?)(/?)>')


def date_styles(styles):
    root = ET.fromstring(styles)
    custom = {}
    for f in root.iter(MAIN + "numFmt"):
        code = re.sub(r'"[^"]*"|\[[^\]]*\]|\\.', "", f.get("formatCode", ""))
        custom[int(f.get("numFmtId"))] = bool(re.search("[dmyDMY]", code))
    out = set()
    xfs = root.find(MAIN + "cellXfs")
    for i, xf in enumerate(xfs.findall(MAIN + "xf") if xfs is not None else []):
        n = int(xf.get("numFmtId", "0"))
        if custom.get(n, n in BUILTIN_DATES):
            out.add(i)
    return out


def iso(serial, date1904):
    base = datetime.datetime(1904, 1, 1) if date1904 else datetime.datetime(1899, 12, 30)
    return (base + datetime.timedelta(days=serial)).isoformat(timespec="microseconds")


def iso_dates(sheet, dates, date1904):
    """Number cells of a date style, their values from 1 March 1900 (the 1900 system's
    serials before it count a day that never was), as ISO dates."""
    out, pos = [], 0
    for m in CELL.finditer(sheet):
        attrs = re.sub(rb'\s+t="n"', b"", m.group(2))
        style = re.search(rb'\bs="(\d+)"', attrs)
        if m.group(3) or re.search(rb'\bt="', attrs) or not style or int(style.group(1)) not in dates:
            continue
        prefix = m.group(1)
        end = sheet.find(b"</" + prefix + b"c>", m.end())
        body = sheet[m.end():end]
        v = re.search(rb"<" + prefix + rb"v>([^<]*)</" + prefix + rb"v>", body)
        if not v or b"<" + prefix + b"f" in body:
            continue
        serial = float(v.group(1))
        if serial < (0 if date1904 else 61):
            continue
        out.append(sheet[pos:m.start()])
        out.append(b"<" + prefix + b"c" + attrs + b' t="d">')
        out.append(body[:v.start(1)] + iso(serial, date1904).encode() + body[v.end(1):])
        pos = end
    out.append(sheet[pos:])
    return b"".join(out)


def main():
    args = sys.argv[1:]
    dates = "--iso-dates" in args
    src, dst = [a for a in args if a != "--iso-dates"]
    with zipfile.ZipFile(src) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    styles = next((v for n, v in parts.items() if n.lower().endswith("styles.xml")), None)
    book = next(v for n, v in parts.items() if n.lower().endswith("workbook.xml"))
    date1904 = re.search(rb'date1904="(1|true)"', book) is not None
    style_dates = date_styles(styles) if dates and styles else set()
    with zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in parts.items():
            if style_dates and "/worksheets/" in name:
                data = iso_dates(data, style_dates, date1904)
            if name.endswith((".xml", ".rels")):
                for old, new in NAMES:
                    data = data.replace(old.encode(), new.encode())
            out.writestr(name, data)


if __name__ == "__main__":
    main()
