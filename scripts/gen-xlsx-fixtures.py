#!/usr/bin/python3
"""Writes the .xlsx fixtures of the statement reader to tests/fixtures/xlsx/.

The .xls fixtures' themes (tests/fixtures/xls) again as .xlsx from three writers, each
from the .xls of the same content, so that the tests can compare the two readings cell
by cell: python3-openpyxl (cells and number formats taken over with python3-xlrd),
LibreOffice (libreoffice --headless --convert-to xlsx) and gnumeric's ssconvert. Then a
few packages written by hand, for what none of those writers produces (prefixed
namespaces, rich and phonetic runs, escapes, cells without references, shared formulas,
inline strings, a chart sheet first), and broken ones.

Usage: scripts/gen-xlsx-fixtures.py [OUTDIR]   (default tests/fixtures/xlsx)
       scripts/gen-xlsx-fixtures.py --seeds    (only the seeds made from the fixtures)
       scripts/gen-xlsx-fixtures.py --times    (only times_*.xlsx)
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

import openpyxl
import xlrd
from openpyxl.utils.datetime import CALENDAR_MAC_1904

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
XLS = os.path.join(ROOT, "tests", "fixtures", "xls")
OUT = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else os.path.join(ROOT, "tests", "fixtures", "xlsx")

THEMES = ["statement_xlwt", "long_sst_xlwt", "date1904_xlwt", "numbers_xlwt", "formulas_ssconvert"]


def path(name):
    return os.path.join(OUT, name)


def theme_name(theme):
    return theme.rsplit("_", 1)[0]


def by_openpyxl(theme):
    """The cells' values and number formats as xlrd reads them; openpyxl cannot store a
    formula's result, so a formula's cell holds its result."""
    book = xlrd.open_workbook(os.path.join(XLS, theme + ".xls"), formatting_info=True)
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    if book.datemode == 1:
        wb.epoch = CALENDAR_MAC_1904
    for sheet in book.sheets():
        ws = wb.create_sheet(sheet.name)
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                t = cell.ctype
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if t == xlrd.XL_CELL_TEXT:
                    if cell.value == "":
                        continue
                    ws.cell(r + 1, c + 1, cell.value)
                elif t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    out = ws.cell(r + 1, c + 1, float(cell.value))
                    fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                    if fmt and fmt != "General":
                        out.number_format = fmt
                elif t == xlrd.XL_CELL_BOOLEAN:
                    ws.cell(r + 1, c + 1, bool(cell.value))
                elif t == xlrd.XL_CELL_ERROR:
                    ws.cell(r + 1, c + 1, xlrd.error_text_from_code[cell.value])
    wb.save(path(theme_name(theme) + "_openpyxl.xlsx"))


def by_libreoffice(themes):
    with tempfile.TemporaryDirectory() as tmp:
        profile = "file://" + os.path.join(tmp, "profile")
        subprocess.run(["libreoffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "xlsx",
                        "--outdir", tmp] + [os.path.join(XLS, t + ".xls") for t in themes],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for t in themes:
            shutil.copyfile(os.path.join(tmp, t + ".xlsx"), path(theme_name(t) + "_libreoffice.xlsx"))


def by_ssconvert(theme):
    subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", os.path.join(XLS, theme + ".xls"),
                    path(theme_name(theme) + "_ssconvert.xlsx")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---------------------------------------------------------------------------------
# Packages written by hand

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
DOCREL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKGREL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def rels(items):
    body = "".join('<Relationship Id="%s" Type="%s" Target="%s"/>' % i for i in items)
    return HEAD + '<Relationships xmlns="%s">%s</Relationships>' % (PKGREL, body)


def package(name, parts, order=None):
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        for member in order or parts:
            z.writestr(member, parts[member])


def content_types(overrides):
    body = ('<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>')
    body += "".join('<Override PartName="%s" ContentType="%s"/>' % o for o in overrides)
    return HEAD + '<Types xmlns="%s">%s</Types>' % (CT, body)


def features():
    """Everything in one workbook, the spreadsheetml namespace under the prefix "x" and
    the relationships' under "rel"; a chart sheet comes first in the workbook's order."""
    wb = (HEAD + '<x:workbook xmlns:x="%s" xmlns:rel="%s"><x:workbookPr/><x:sheets>'
          '<x:sheet name="图表" sheetId="3" rel:id="rId3"/>'
          '<x:sheet name="数据" sheetId="1" rel:id="rId1"/>'
          '<x:sheet name="其他" sheetId="2" state="hidden" rel:id="rId2"/>'
          '</x:sheets></x:workbook>') % (MAIN, DOCREL)
    wbrels = rels([
        ("rId1", DOCREL + "/worksheet", "/xl/worksheets/sheet1.xml"),        # absolute
        ("rId2", DOCREL + "/worksheet", "./sheets/../worksheets/sheet2.xml"),  # relative, with . and ..
        ("rId3", DOCREL + "/chartsheet", "chartsheets/sheet1.xml"),
        ("rId4", DOCREL + "/sharedStrings", "sharedStrings.xml"),
        ("rId5", DOCREL + "/styles", "styles.xml"),
    ])
    sst = (HEAD + '<x:sst xmlns:x="%s" count="6" uniqueCount="6">'
           '<x:si><x:t>资产分类</x:t></x:si>'
           # rich runs are joined
           '<x:si><x:r><x:rPr><x:b/></x:rPr><x:t>业务</x:t></x:r><x:r><x:t xml:space="preserve">类别 </x:t></x:r></x:si>'
           # the phonetic run is left out
           '<x:si><x:t>東京</x:t><x:rPh sb="0" eb="2"><x:t>トウキョウ</x:t></x:rPh><x:phoneticPr fontId="1"/></x:si>'
           # escapes: CR LF, the escaped underscore, a character outside the BMP, a reference
           '<x:si><x:t>行1_x000D__x000A_行2 _x005F_x0041_ _xD83D__xDE00_ A&amp;B</x:t></x:si>'
           '<x:si><x:t/></x:si>'
           '<x:si><x:t><![CDATA[<cdata>]]></x:t></x:si>'
           '</x:sst>') % MAIN
    styles = (HEAD + '<x:styleSheet xmlns:x="%s"><x:numFmts count="3">'
              '<x:numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>'
              '<x:numFmt numFmtId="165" formatCode="0.00%%"/>'
              '<x:numFmt numFmtId="166" formatCode="&quot;day&quot;\\ 0"/>'
              '</x:numFmts><x:cellXfs count="5">'
              '<x:xf numFmtId="0"/><x:xf numFmtId="14" applyNumberFormat="1"/><x:xf numFmtId="164"/>'
              '<x:xf numFmtId="165"/><x:xf numFmtId="166"/></x:cellXfs></x:styleSheet>') % MAIN
    rows = [
        '<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>标题</x:t></x:is></x:c></x:row>',
        # headings from shared strings, the second rich, the sixth empty
        '<x:row r="2"><x:c r="A2" t="s"><x:v>0</x:v></x:c><x:c r="B2" t="s"><x:v>1</x:v></x:c>'
        '<x:c r="C2" t="s"><x:v>2</x:v></x:c><x:c r="D2" t="s"><x:v>3</x:v></x:c>'
        '<x:c r="E2" t="s"><x:v>5</x:v></x:c><x:c r="F2" t="s"><x:v>4</x:v></x:c></x:row>',
        # cells and a row without references: their places come from their order
        '<x:row r="3"><x:c><x:v>1</x:v></x:c><x:c t="b"><x:v>1</x:v></x:c><x:c t="e"><x:v>#DIV/0!</x:v></x:c>'
        '<x:c r="E3" t="str"><x:f>"x"&amp;"y"</x:f><x:v>xy</x:v></x:c><x:c t="b"><x:v>0</x:v></x:c></x:row>',
        '<x:row><x:c r="B4"><x:v>-0.5</x:v></x:c><x:c><x:v>1E-7</x:v></x:c></x:row>',
        # a shared formula: the followers have only their cached values
        '<x:row r="5"><x:c r="A5"><x:f t="shared" ref="A5:A7" si="0">B5*2</x:f><x:v>4</x:v></x:c>'
        '<x:c r="B5"><x:v>2</x:v></x:c></x:row>',
        '<x:row r="6"><x:c r="A6"><x:f t="shared" si="0"/><x:v>6</x:v></x:c><x:c r="B6"><x:v>3</x:v></x:c></x:row>',
        # a formula without a cached value, an empty text result, a styled empty cell
        '<x:row r="7"><x:c r="A7"><x:f t="shared" si="0"/></x:c><x:c r="B7" t="str"><x:f>""</x:f><x:v></x:v></x:c>'
        '<x:c r="C7" s="1"/></x:row>',
        # row 8 is missing; dates by built-in and custom formats, a percent, an ISO date
        '<x:row r="9"><x:c r="A9" s="1"><x:v>45443</x:v></x:c><x:c r="B9" s="2"><x:v>36526.75</x:v></x:c>'
        '<x:c r="C9" s="3"><x:v>0.125</x:v></x:c><x:c r="D9" s="4"><x:v>7</x:v></x:c>'
        '<x:c r="E9" t="d"><x:v>2024-05-31T12:00:00</x:v></x:c>'
        '<x:c r="F9" t="inlineStr"><x:is><x:r><x:t>内</x:t></x:r><x:r><x:t>联</x:t></x:r></x:is></x:c></x:row>',
        # beyond column IV and row 65,536: no query reaches them
        '<x:row r="10"><x:c r="A10" t="s"><x:v>3</x:v></x:c><x:c r="IW10"><x:v>9</x:v></x:c></x:row>',
        '<x:row r="70000"><x:c r="A70000"><x:v>9</x:v></x:c></x:row>',
    ]
    sheet1 = (HEAD + '<x:worksheet xmlns:x="%s"><x:dimension ref="A1:F10"/><x:sheetData>%s</x:sheetData>'
              '</x:worksheet>') % (MAIN, "".join(rows))
    sheet2 = (HEAD + '<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>说明</t></is></c>'
              '</row><row r="2"><c r="A2"><v>12.5</v></c></row></sheetData></worksheet>') % MAIN
    chart = HEAD + '<chartsheet xmlns="%s"><sheetViews><sheetView workbookViewId="0"/></sheetViews></chartsheet>' % MAIN
    parts = {
        "[Content_Types].xml": content_types([
            ("/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")]),
        "_rels/.rels": rels([("rId1", DOCREL + "/officeDocument", "xl/workbook.xml")]),
        "xl/workbook.xml": wb,
        "xl/_rels/workbook.xml.rels": wbrels,
        "xl/sharedStrings.xml": sst,
        "xl/styles.xml": styles,
        "xl/worksheets/sheet1.xml": sheet1,
        "xl/worksheets/sheet2.xml": sheet2,
        "xl/chartsheets/sheet1.xml": chart,
    }
    package("features_handmade.xlsx", parts)
    return parts


def broken(good):
    """Packages that must each give their own message."""
    def variant(name, **changes):
        parts = dict(good)
        for k, v in changes.items():
            member = k.replace("__", "/").replace("_dot_", ".")
            if v is None:
                del parts[member]
            else:
                parts[member] = v
        package(name, parts)

    sheet = good["xl/worksheets/sheet1.xml"]
    variant("missing_sheet.xlsx", xl__worksheets__sheet1_dot_xml=None)
    variant("malformed_sheet.xlsx", xl__worksheets__sheet1_dot_xml=sheet.replace("</x:row>", "</x:rows>", 1))
    variant("dtd_sheet.xlsx", xl__worksheets__sheet1_dot_xml=sheet.replace(
        "<x:worksheet", '<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa">]><x:worksheet', 1))
    # The strict flavour: its own namespaces for the package's relationship and the cells.
    strict_rel = "http://purl.oclc.org/ooxml/officeDocument/relationships"
    package("strict.xlsx", {
        "[Content_Types].xml": good["[Content_Types].xml"],
        "_rels/.rels": rels([("rId1", strict_rel + "/officeDocument", "xl/workbook.xml")]),
        "xl/workbook.xml": HEAD + '<workbook xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"/>',
    })
    package("binary.xlsb", {
        "[Content_Types].xml": good["[Content_Types].xml"],
        "_rels/.rels": rels([("rId1", DOCREL + "/officeDocument", "xl/workbook.bin")]),
        "xl/workbook.bin": "\x83\x01\x00",
    })
    package("not_a_workbook.zip", {"readme.txt": "这不是工作簿\n"})
    # A bomb: 64 MB of blanks in one member deflate to about 64 KB.
    with zipfile.ZipFile(path("bomb.xlsx"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for member, text in good.items():
            if member == "xl/worksheets/sheet1.xml":
                text = text.replace("<x:sheetData>", "<x:sheetData>" + " " * (64 << 20), 1)
            z.writestr(member, text)
    with open(path("statement_openpyxl.xlsx"), "rb") as f:
        data = f.read()
    with open(path("truncated.xlsx"), "wb") as f:
        f.write(data[: len(data) * 2 // 3])
    # A flipped byte inside the worksheet's compressed data: the check sum fails.
    with zipfile.ZipFile(path("statement_openpyxl.xlsx")) as z:
        info = z.getinfo("xl/worksheets/sheet1.xml")
    at = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra) + info.compress_size // 2
    corrupt = bytearray(data)
    corrupt[at] ^= 0x55
    with open(path("corrupt.xlsx"), "wb") as f:
        f.write(bytes(corrupt))


STORED_ORDER = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"]


def corpus():
    """The seed corpus of fuzz/fuzz_xlsx.cpp: the small packages of the three writers as
    files (first byte even), and their parts as text (first byte odd, the parts in the
    target's order, "-" for a part that is not there)."""
    out = os.path.join(ROOT, "fuzz", "corpus", "xlsx")
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(OUT)):
        if name.startswith(("long_sst", "numbers", "bomb")):
            continue
        with open(path(name), "rb") as f:
            data = f.read()
        base = os.path.splitext(name)[0]
        with open(os.path.join(out, base), "wb") as f:
            f.write(b"\x00" + data)
        if not zipfile.is_zipfile(path(name)):
            continue
        try:
            with zipfile.ZipFile(path(name)) as z:
                names = {n.lower(): n for n in z.namelist()}
                parts = [z.read(names[m.lower()]) if m.lower() in names else b"-" for m in STORED_ORDER]
        except (zipfile.BadZipFile, zlib.error):
            continue
        with open(os.path.join(out, base + "_parts"), "wb") as f:
            f.write(b"\x01" + b"\n--part--\n".join(parts))


def misrecorded(data, member, size):
    """The archive with `member`'s inflated size recorded as `size`, in its local header
    and its central directory entry, as a writer that streams its package may get it."""
    data = bytearray(data)
    name = member.encode()
    for sig, name_len_at, name_at, size_at in ((b"PK\x03\x04", 26, 30, 22), (b"PK\x01\x02", 28, 46, 24)):
        i = data.find(sig)
        while i >= 0:
            n = int.from_bytes(data[i + name_len_at:i + name_len_at + 2], "little")
            if data[i + name_at:i + name_at + n] == name:
                data[i + size_at:i + size_at + 4] = size.to_bytes(4, "little")
            i = data.find(sig, i + 4)
    return bytes(data)


def other_writers_seeds():
    """Seeds of the packages other programs write that the reader takes: Strict copies
    (tests/refhost/qvcommon/strict_copy.py, with ISO dates), entries whose recorded size
    is wrong, and a package without its root relationships."""
    out = os.path.join(ROOT, "fuzz", "corpus", "xlsx")
    script = os.path.join(ROOT, "tests", "refhost", "qvcommon", "strict_copy.py")
    with tempfile.TemporaryDirectory() as tmp:
        for name in ("features_handmade", "date1904_libreoffice"):
            strict = os.path.join(tmp, name + ".xlsx")
            subprocess.run([sys.executable, script, "--iso-dates", path(name + ".xlsx"), strict], check=True)
            with open(strict, "rb") as f:
                data = f.read()
            with open(os.path.join(out, "strict_" + name), "wb") as f:
                f.write(b"\x00" + data)
            with zipfile.ZipFile(strict) as z:
                parts = [z.read(m) if m in z.namelist() else b"-" for m in STORED_ORDER]
            with open(os.path.join(out, "strict_" + name + "_parts"), "wb") as f:
                f.write(b"\x01" + b"\n--part--\n".join(parts))
    with open(path("statement_openpyxl.xlsx"), "rb") as f:
        good = f.read()
    for label, size in (("smaller", 100), ("larger", 1 << 20), ("zero", 0)):
        with open(os.path.join(out, "misrecorded_" + label), "wb") as f:
            f.write(b"\x00" + misrecorded(good, "xl/worksheets/sheet1.xml", size))
    with zipfile.ZipFile(path("statement_openpyxl.xlsx")) as z:
        kept = {m: z.read(m) for m in z.namelist() if m != "_rels/.rels"}
    with open(os.path.join(out, "no_root_rels_parts"), "wb") as f:
        f.write(b"\x01" + b"\n--part--\n".join(kept.get(m, b"-") for m in STORED_ORDER))
    with open(os.path.join(out, "no_root_rels"), "wb") as f:
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
            for m, data in kept.items():
                z.writestr(m, data)
        f.write(b"\x00" + buf.getvalue())


def times():
    """Times of day beside dates and date-times, and empty cells among them, by openpyxl,
    then written again by LibreOffice and ssconvert (times_*.xlsx)."""
    import datetime
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "时间"
    ws.append(["时刻", "日期", "日期时间", "说明"])
    rows = [
        (datetime.time(10, 10, 10), datetime.date(2024, 5, 31), datetime.datetime(2024, 5, 31, 10, 10, 10), "上午"),
        (datetime.time(23, 59, 59), datetime.date(2000, 1, 1), datetime.datetime(2000, 1, 1, 0, 0, 1), None),
        (None, None, None, "空行之后"),
        (datetime.time(0, 0, 1), datetime.date(1904, 1, 1), datetime.datetime(2031, 1, 1, 15, 30), ""),
    ]
    for r in rows:
        ws.append(list(r))
    for row in ws.iter_rows(min_row=2):
        row[0].number_format = "hh:mm:ss"
        row[1].number_format = "yyyy-mm-dd"
        row[2].number_format = "yyyy-mm-dd hh:mm:ss"
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "times.xlsx")
        wb.save(src)
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", src, path("times_ssconvert.xlsx")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out = os.path.join(tmp, "out")
        subprocess.run(["libreoffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                        "--convert-to", "xlsx", "--outdir", out, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(out, "times.xlsx"), path("times_libreoffice.xlsx"))


def main():
    if sys.argv[1:] == ["--seeds"]:
        other_writers_seeds()
        return
    if sys.argv[1:] == ["--times"]:
        times()
        return
    os.makedirs(OUT, exist_ok=True)
    for t in THEMES:
        by_openpyxl(t)
        by_ssconvert(t)
    by_libreoffice(THEMES)
    times()
    broken(features())
    corpus()
    other_writers_seeds()


if __name__ == "__main__":
    main()
