"""Prints what an .xlsx workbook holds, for the export tests to compare.

Lines: "sheet<TAB>name", "merge<TAB>A1:D1", and per cell
"cell<TAB>ref<TAB>type<TAB>value<TAB>number format<TAB>fill rgb<TAB>bold".
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
BUILTIN = {0: "General", 4: "#,##0.00"}


def main(path):
    z = zipfile.ZipFile(path)
    wb = ET.fromstring(z.read("xl/workbook.xml"))
    for s in wb.find("m:sheets", NS):
        print("sheet\t" + s.get("name"))
    styles = ET.fromstring(z.read("xl/styles.xml"))
    fmts = dict(BUILTIN)
    nf = styles.find("m:numFmts", NS)
    if nf is not None:
        for f in nf:
            fmts[int(f.get("numFmtId"))] = f.get("formatCode")
    fills = []
    for fill in styles.find("m:fills", NS):
        fg = fill.find("m:patternFill/m:fgColor", NS)
        fills.append(fg.get("rgb") if fg is not None and fg.get("rgb") else "")
    fonts = [f.find("m:b", NS) is not None for f in styles.find("m:fonts", NS)]
    xfs = list(styles.find("m:cellXfs", NS))
    sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    for row in sheet.find("m:sheetData", NS):
        for c in row:
            xf = xfs[int(c.get("s", "0"))]
            t = c.get("t", "n")
            if t == "inlineStr":
                value = "".join(x.text or "" for x in c.iter("{%s}t" % NS["m"]))
            else:
                v = c.find("m:v", NS)
                value = v.text if v is not None else ""
                if v is None:
                    t = "blank"
            fmt = fmts.get(int(xf.get("numFmtId", "0")), "?")
            fill = fills[int(xf.get("fillId", "0"))]
            bold = "bold" if fonts[int(xf.get("fontId", "0"))] else ""
            print("\t".join(["cell", c.get("r"), t, value, fmt, fill, bold]))
    merges = sheet.find("m:mergeCells", NS)
    if merges is not None:
        for m in merges:
            print("merge\t" + m.get("ref"))


if __name__ == "__main__":
    main(sys.argv[1])
