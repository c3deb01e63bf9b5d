"""Prints what an .xlsx workbook holds, for the export tests to compare.

Lines: "sheet<TAB>name", "merge<TAB>A1:D1", and per cell
"cell<TAB>ref<TAB>type<TAB>value<TAB>number format<TAB>fill rgb<TAB>bold"; how the
first sheet prints: "page<TAB>orientation<TAB>paper<TAB>fit to page<TAB>pages wide<TAB>
pages tall" (the file format's defaults where an attribute is left out), "titles<TAB>
rows repeated on every page" and "pane<TAB>columns frozen<TAB>rows frozen<TAB>state".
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
    pr = sheet.find("m:sheetPr/m:pageSetUpPr", NS)
    ps = sheet.find("m:pageSetup", NS)
    get = (lambda k, d: ps.get(k, d)) if ps is not None else (lambda k, d: d)
    print("\t".join(["page", get("orientation", "default"), get("paperSize", "1"),
                     pr.get("fitToPage", "0") if pr is not None else "0",
                     get("fitToWidth", "1"), get("fitToHeight", "1")]))
    names = wb.find("m:definedNames", NS)
    for n in (names if names is not None else []):
        if n.get("name") == "_xlnm.Print_Titles":
            print("titles\t" + n.text.split("!")[-1])
    pane = sheet.find("m:sheetViews/m:sheetView/m:pane", NS)
    if pane is not None:
        print("\t".join(["pane", pane.get("xSplit", "0"), pane.get("ySplit", "0"), pane.get("state", "split")]))
    merges = sheet.find("m:mergeCells", NS)
    if merges is not None:
        for m in merges:
            print("merge\t" + m.get("ref"))


if __name__ == "__main__":
    main(sys.argv[1])
