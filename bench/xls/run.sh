#!/usr/bin/env bash
# Reads a 65,534-row x 12-column statement workbook (sheet rows 2..65,535, about 16 MB)
# three ways, side by side: ReadExcelFile into a recordset of texts, python3-xlrd
# reading the same cells to text, and FreeXL only parsing. The three run in turn for
# ROUNDS rounds (11 unless set), so a ratio compares runs made under the same load: each
# round runs ours and FreeXL three times, side by side, then xlrd once. Prints the
# medians and writes them as JSON.
# Usage: [ROUNDS=N] bench/xls/run.sh BUILD [OUT.json]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-build}" && pwd)
OUT=${2:-$BUILD/bench/script_xls.json}
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
mkdir -p "$BUILD/bench/xls"
BOOK="$BUILD/bench/xls/statement_65534x12.xls"
if [ ! -s "$BOOK" ]; then
  echo "generating $BOOK (once; cached in the build folder)"
  "$PY" "$HERE/gen_statement.py" "$BOOK.tmp" && mv "$BOOK.tmp" "$BOOK"
fi

ROUNDS=${ROUNDS:-11}
"$PY" - "$BOOK" "$OUT" "$BUILD/bin/xlsbench_read" "$BUILD/bin/xlsbench_freexl" "$PY" "$HERE/xlrd_read.py" "$ROUNDS" <<'PY'
import json, os, statistics, subprocess, sys, time
book, out, ours, freexl, py, xlrd_script = sys.argv[1:7]
rounds = int(sys.argv[7])
runs = {
    "ReadExcelFile (recordset of texts)": [ours, book],
    "python3-xlrd (cells to text)": [py, xlrd_script, book],
    "FreeXL (parse only)": [freexl, book],
}
for name, cmd in list(runs.items()):
    if not os.path.exists(cmd[0]):
        print("missing", cmd[0]); del runs[name]
times = {name: [] for name in runs}
outputs = {}
def run(name):
    t = time.perf_counter()
    p = subprocess.run(runs[name], capture_output=True, text=True)
    times[name].append(time.perf_counter() - t)
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (name, p.stderr))
    outputs[name] = p.stdout.strip()
# The two fast readers run next to each other, three times a round and each first in
# turn, so that neither always follows the seconds-long xlrd run (whose exit leaves the
# machine's memory and caches in another state); xlrd runs once a round.
fast = [n for n in runs if not n.startswith("python3")]
for i in range(rounds):
    for j in range(3):
        for name in (fast if (i + j) % 2 == 0 else fast[::-1]):
            run(name)
    for name in runs:
        if name not in fast:
            run(name)
medians = {name: statistics.median(t) for name, t in times.items()}
size = os.path.getsize(book)
print("workbook: %s (%.1f MB)" % (os.path.basename(book), size / 1e6))
print("%-38s %10s %10s   %s" % ("reader", "median s", "vs ours", "output"))
base = medians.get("ReadExcelFile (recordset of texts)")
for name, m in medians.items():
    print("%-38s %10.3f %9.2fx   %s" % (name, m, m / base if base else 0, outputs[name]))
if base:
    x = medians.get("python3-xlrd (cells to text)")
    f = medians.get("FreeXL (parse only)")
    if x: print("target: >= 8x faster than xlrd: %.1fx %s" % (x / base, "met" if x / base >= 8 else "MISSED"))
    if f: print("target: within 1.5x of FreeXL parse: %.2fx %s" % (base / f, "met" if base / f <= 1.5 else "MISSED"))
with open(out, "w") as fh:
    json.dump({"workbook_bytes": size, "median_seconds": medians, "runs": rounds}, fh, indent=1)
PY
