#!/usr/bin/env bash
# Whole-process timings of `qvhost reconcile` on large books and statements, side by
# side with the references they are held against, medians of 5 runs, peak resident
# memory from /usr/bin/time -v:
#   pnl --json, 65,534 statement rows against 32,767 account sets, against python3-xlrd
#     reading the same workbook's cells as text: at most 0.25 x; against python3-xlrd
#     opening it and calling str() on every cell value: at most 0.35 x; the 16,384-row run
#     (8,192 account sets) to the 65,534-row run at most x 4.4;
#   pnl --all-rows --export of the same, against libxlsxwriter (constant memory) writing
#     65,534 x 34 cells alone: at most 1.5 x, peak at most 150 MB;
#   securities of 65,534 statement rows (40 asset classes with subtotals): under 1 s,
#     peak at most 150 MB;
#   the record each run keeps in the book: pnl --json and securities of 65,534 rows with
#     their record against the same with --no-record, run in turn: at most 1.10 x, and
#     at most 20 MB more in the book (file and log, checkpointed) per recorded run.
#   bench/reconcile/run.sh BUILD [RESULT.json]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RESULT=${2:-$BUILD/bench/script_reconcile.json}
HOST="$BUILD/bin/qvhost"
WRITER="$BUILD/bin/reconcilebench_xlsxwriter"
PY=/usr/bin/python3
for exe in "$HOST" "$WRITER"; do
  [ -x "$exe" ] || { echo "reconcile: $exe is not built" >&2; exit 1; }
done
INPUTS="$BUILD/bench/reconcile-inputs"
if [ ! -s "$INPUTS/securities/statement.xls" ]; then
  echo "generating the statements in $INPUTS (once; cached in the build folder)"
  "$PY" "$ROOT/bench/reconcile/gen_inputs.py" "$INPUTS"
fi
WORK=$(mktemp -d /tmp/qv-reconcile-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# The runs use a copy of the programs and libraries: a build of the same tree during the
# minutes the benchmark takes would otherwise relink a library (qvCommon.so, loaded when
# a view opens) under a run, which then fails as if its statement could not be read.
mkdir "$WORK/bin"
cp -p "$HOST" "$WRITER" "$BUILD"/bin/*.so "$WORK/bin/"
HOST="$WORK/bin/qvhost"
WRITER="$WORK/bin/$(basename "$WRITER")"

book() {   # book DIR KIND -> WORK/KIND.db
  local db="$WORK/$(basename "$1").db"
  "$HOST" book init --book "$db" >/dev/null
  "$HOST" book import-accounts --book "$db" "$1/accounts.csv" >/dev/null
  if [ "$2" = pnl ]; then
    "$HOST" book import-pnl --book "$db" "$1/pnl.csv" >/dev/null
  else
    "$HOST" book import-securities --book "$db" "$1/securities.csv" >/dev/null
  fi
  "$HOST" book set-date --book "$db" 2024-03-29 >/dev/null
}
book "$INPUTS/pnl-65534" pnl
book "$INPUTS/pnl-16384" pnl
book "$INPUTS/securities" securities

"$PY" - "$WORK" "$INPUTS" "$HOST" "$WRITER" "$PY" "$ROOT/bench/xls/xlrd_read.py" "$RESULT" "$ROOT/bench/reconcile/xlrd_str.py" <<'PY'
import json, os, statistics, subprocess, sys, time
work, inputs, host, writer, py, xlrd_script, result, xlrd_str = sys.argv[1:9]
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
pnl = ["--from", "2024-03-01", "--to", "2024-03-31", "--accounts", "all"]

def reconcile(kind, rows, *extra):
    db = os.path.join(work, ("pnl-%d" % rows if kind == "pnl" else "securities") + ".db")
    statement = os.path.join(inputs, "pnl-%d" % rows if kind == "pnl" else "securities", "statement.xls")
    when = pnl if kind == "pnl" else ["--accounts", "all", "--date", "2024-03-29"]
    return [host, "reconcile", kind, "--book", db, "--statement", statement] + when + list(extra)

export = os.path.join(work, "export.xlsx")
runs = {
    "xlrd: pnl 65,534-row workbook, cells to text": [py, xlrd_script, os.path.join(inputs, "pnl-65534", "statement.xls")],
    "xlrd: pnl 65,534-row workbook, str() of every cell": [py, xlrd_str, os.path.join(inputs, "pnl-65534", "statement.xls")],
    "reconcile pnl --json, 65,534 rows": reconcile("pnl", 65534, "--json"),
    "reconcile pnl --json, 16,384 rows": reconcile("pnl", 16384, "--json"),
    "libxlsxwriter: 65,534 x 34 cells": [writer, os.path.join(work, "direct.xlsx")],
    "reconcile pnl --all-rows --export, 65,534 rows": reconcile("pnl", 65534, "--all-rows", "--export", export),
    "reconcile securities, 65,534 rows": reconcile("securities", 65534),
}
medians, peaks = {}, {}
for name, cmd in runs.items():
    times, peak = [], 0
    for _ in range(5):
        t = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "rss")] + cmd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        times.append(time.perf_counter() - t)
        if p.returncode != 0:
            sys.exit("%s failed (%d): %s" % (name, p.returncode, p.stderr[-2000:]))
        with open(os.path.join(work, "rss")) as fh:
            peak = max(peak, int(fh.read().split()[-1]) / 1024)
    medians[name], peaks[name] = statistics.median(times), peak

print("%-50s %10s %10s" % ("run", "median s", "peak MB"))
for name in runs:
    print("%-50s %10.3f %10.1f" % (name, medians[name], peaks[name]))
names = list(runs)
xlrd, xlrd_str, pnl65, pnl16, direct, exp, sec = (medians[n] for n in names)
checks = [
    ("pnl --json / xlrd", pnl65 / xlrd, "<=", 0.25),
    ("pnl --json / xlrd str()", pnl65 / xlrd_str, "<=", 0.35),
    ("pnl 65,534 / 16,384 rows", pnl65 / pnl16, "<=", 4.4),
    ("pnl --export / libxlsxwriter", exp / direct, "<=", 1.5),
    ("pnl --export peak MB", peaks[names[5]], "<=", 150),
    ("securities seconds", sec, "<", 1.0),
    ("securities peak MB", peaks[names[6]], "<=", 150),
]
out = {"median_seconds": medians, "peak_mb": peaks, "runs": 5, "targets": {}}
for label, value, op, target in checks:
    met = value <= target if op == "<=" else value < target
    print("target %-32s %8.3f %s %-6g %s" % (label, value, op, target, "met" if met else "MISSED"))
    out["targets"][label] = {"value": value, "target": target, "met": met}

# The record: each run with it and without, in turn, and what one record adds to the book.
import sqlite3
def book_bytes(db):
    c = sqlite3.connect(db)
    c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    c.close()
    return sum(os.path.getsize(db + s) for s in ("", "-wal") if os.path.exists(db + s))
print("%-50s %10s %10s %10s" % ("with its record / --no-record", "with s", "without s", "ratio"))
for label, kind, extra in (("pnl --json, 65,534 rows", "pnl", ["--json"]), ("securities, 65,534 rows", "securities", [])):
    cmd = reconcile(kind, 65534, *extra)
    db = cmd[cmd.index("--book") + 1]
    times = {True: [], False: []}
    grown = []
    for _ in range(5):
        for record in (True, False):
            before = book_bytes(db)
            t = time.perf_counter()
            p = subprocess.run(cmd + ([] if record else ["--no-record"]), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, env=env)
            times[record].append(time.perf_counter() - t)
            if p.returncode != 0:
                sys.exit("%s failed (%d): %s" % (label, p.returncode, p.stderr[-2000:]))
            if record:
                grown.append((book_bytes(db) - before) / 1e6)
    with_s, without_s = statistics.median(times[True]), statistics.median(times[False])
    print("%-50s %10.3f %10.3f %10.3f" % (label, with_s, without_s, with_s / without_s))
    out["median_seconds"][label + " with its record"] = with_s
    out["median_seconds"][label + " --no-record"] = without_s
    for name, value, target in (("record's time, " + label, with_s / without_s, 1.10),
                                ("record's MB, " + label, statistics.median(grown), 20)):
        met = value <= target
        print("target %-32s %8.3f <= %-6g %s" % (name, value, target, "met" if met else "MISSED"))
        out["targets"][name] = {"value": value, "target": target, "met": met}
with open(result, "w") as fh:
    json.dump(out, fh, indent=1)
PY
