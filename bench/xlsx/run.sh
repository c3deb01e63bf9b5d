#!/usr/bin/env bash
# Reads one 65,534-row x 12-column statement (sheet rows 2..65,535) three ways, side by
# side: ReadExcelFile on its .xlsx (LibreOffice's conversion of the .xls benchmark's
# workbook, so both hold the same content), ReadExcelFile on that .xls, and
# python3-openpyxl in read-only mode reading the .xlsx's cells as text, and the floor of
# any sequential reader: the worksheet part inflated alone, by ISA-L (the reader's
# inflater) and by zlib. The programs run in turn, one run of each per round, the order
# rotated each round (ROUNDS of them, 11 unless given), so that a change in the machine's
# load falls on all of them alike; prints the medians and the ratios against their
# targets, and writes them as JSON. On one core: taskset -c N bench/xlsx/run.sh BUILD
#   Usage: [ROUNDS=N] bench/xlsx/run.sh BUILD [OUT.json]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-build}" && pwd)
OUT=${2:-$BUILD/bench/script_xlsx.json}
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
mkdir -p "$BUILD/bench/xls" "$BUILD/bench/xlsx"
XLS="$BUILD/bench/xls/statement_65534x12.xls"
XLSX="$BUILD/bench/xlsx/statement_65534x12.xlsx"
if [ ! -s "$XLS" ]; then
  echo "generating $XLS (once; cached in the build folder)"
  "$PY" "$HERE/../xls/gen_statement.py" "$XLS.tmp" && mv "$XLS.tmp" "$XLS"
fi
if [ ! -s "$XLSX" ] || [ "$XLSX" -ot "$XLS" ]; then
  echo "converting it to $XLSX with LibreOffice (once)"
  tmp=$(mktemp -d)
  libreoffice -env:UserInstallation="file://$tmp/profile" --headless --convert-to xlsx --outdir "$tmp" "$XLS" >/dev/null 2>&1
  mv "$tmp/$(basename "${XLS%.xls}").xlsx" "$XLSX"
  rm -rf "$tmp"
fi

"$PY" - "$XLSX" "$XLS" "$OUT" "$BUILD/bin/xlsbench_read" "$PY" "$HERE/openpyxl_read.py" "$BUILD/bin/xlsbench_inflate" "${ROUNDS:-11}" <<'PY'
import json, os, statistics, subprocess, sys, time
xlsx, xls, out, ours, py, script, inflate = sys.argv[1:8]
rounds = int(sys.argv[8])
sheet = "xl/worksheets/sheet1.xml"
runs = {
    "ReadExcelFile .xlsx (recordset of texts)": [ours, xlsx],
    "ReadExcelFile .xls (recordset of texts)": [ours, xls],
    "openpyxl read-only .xlsx (cells to text)": [py, script, xlsx],
    "ISA-L inflating the worksheet part alone": [inflate, xlsx, sheet, "isal"],
    "zlib inflating the worksheet part alone": [inflate, xlsx, sheet, "zlib"],
}
medians, outputs = {}, {}
times = {name: [] for name in runs}
names = list(runs)
for k in range(rounds):
    for name in names[k % len(names):] + names[:k % len(names)]:
        cmd = runs[name]
        t = time.perf_counter()
        p = subprocess.run(cmd, capture_output=True, text=True)
        times[name].append(time.perf_counter() - t)
        if p.returncode != 0:
            sys.exit("%s failed: %s" % (name, p.stderr))
        outputs[name] = p.stdout.strip()
for name in runs:
    medians[name] = statistics.median(times[name])
print("workbooks: %s (%.1f MB), %s (%.1f MB)" % (os.path.basename(xlsx), os.path.getsize(xlsx) / 1e6,
                                               os.path.basename(xls), os.path.getsize(xls) / 1e6))
ours_x = medians["ReadExcelFile .xlsx (recordset of texts)"]
print("%-42s %10s %12s   %s" % ("reader", "median s", "vs .xlsx", "output"))
for name, m in medians.items():
    print("%-42s %10.3f %11.2fx   %s" % (name, m, m / ours_x, outputs[name]))
o = medians["openpyxl read-only .xlsx (cells to text)"] / ours_x
x = ours_x / medians["ReadExcelFile .xls (recordset of texts)"]
print("target: >= 30x faster than openpyxl read-only: %.1fx %s" % (o, "met" if o >= 30 else "MISSED"))
print("target: at most 2x our .xls reader on the same content: %.2fx %s" % (x, "met" if x <= 2 else "MISSED"))
i = ours_x / medians["ISA-L inflating the worksheet part alone"]
z = medians["zlib inflating the worksheet part alone"] / medians["ISA-L inflating the worksheet part alone"]
print("target: at most 2.5x ISA-L inflating the worksheet alone: %.2fx %s" % (i, "met" if i <= 2.5 else "MISSED"))
print("zlib inflating the worksheet alone takes %.2fx what ISA-L takes" % z)
with open(out, "w") as fh:
    json.dump({"median_seconds": medians, "runs": rounds, "openpyxl_over_xlsx": o, "xlsx_over_xls": x,
               "xlsx_over_inflate": i, "zlib_over_isal": z}, fh, indent=1)
PY
