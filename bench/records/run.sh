#!/usr/bin/env bash
# `qvhost records list` over a book of 10,000 records (the example book's profit-and-loss
# run, kept once and copied), text and --json, medians of 5 runs: under 0.2 s each.
#   bench/records/run.sh BUILD [RESULT.json]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RESULT=${2:-$BUILD/bench/script_records.json}
HOST="$BUILD/bin/qvhost"
[ -x "$HOST" ] || { echo "records: $HOST is not built" >&2; exit 1; }
WORK=$(mktemp -d /tmp/qv-records-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME="$WORK/config"
DB="$WORK/book.db"
EX="$ROOT/docs/examples"
"$HOST" book init --book "$DB" >/dev/null
"$HOST" book import-accounts --book "$DB" "$EX/accounts.csv" >/dev/null
"$HOST" book import-pnl --book "$DB" "$EX/pnl.csv" >/dev/null
"$HOST" reconcile pnl --book "$DB" --accounts all --from 2024-06-01 --to 2024-06-30 \
  --statement "$EX/pnl-statement.xls" >/dev/null 2>&1 || true

python3 - "$DB" "$HOST" "$RESULT" <<'PY'
import json, statistics, subprocess, sys, time, sqlite3
db, host, result = sys.argv[1:4]
c = sqlite3.connect(db)
cols = [r[1] for r in c.execute("PRAGMA table_info(records)") if r[1] != "id"]
assert c.execute("SELECT count(*) FROM records").fetchone()[0] == 1, "the run left no record"
# New rows only: the book's triggers refuse any change of the one already there.
c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
          "INSERT INTO records(%s) SELECT %s FROM records, n WHERE id = 1" % (", ".join(cols), ", ".join(cols)))
c.execute("INSERT INTO record_grids(record, grid) SELECT id, (SELECT grid FROM record_grids WHERE record = 1) "
          "FROM records WHERE id > 1")
c.commit()
count = c.execute("SELECT count(*) FROM records").fetchone()[0]
c.close()
out = {"records": count, "median_seconds": {}, "targets": {}, "runs": 5}
print("%-40s %10s" % ("records list, %d records" % count, "median s"))
for label, extra in (("text", []), ("--json", ["--json"])):
    times = []
    for _ in range(5):
        t = time.perf_counter()
        p = subprocess.run([host, "records", "list", "--book", db] + extra, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - t)
        if p.returncode != 0:
            sys.exit("records list failed: %s" % p.stderr.decode()[-2000:])
    lines = p.stdout.count(b"\n")
    m = statistics.median(times)
    print("%-40s %10.3f   (%d lines)" % (label, m, lines))
    out["median_seconds"][label] = m
    met = m < 0.2
    print("target %-32s %8.3f < 0.2 %s" % ("records list " + label, m, "met" if met else "MISSED"))
    out["targets"]["records list " + label] = {"value": m, "target": 0.2, "met": met}
with open(result, "w") as fh:
    json.dump(out, fh, indent=1)
PY
