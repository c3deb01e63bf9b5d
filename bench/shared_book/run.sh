#!/usr/bin/env bash
# The 65,534-row securities and profit-and-loss reconciliations (`qvhost reconcile ...
# --json`, whole processes) on a PostgreSQL book and on an SQLite book with the same
# figures, run alternately, medians side by side. Target: PostgreSQL at most 1.5 x SQLite.
#   bench/shared_book/run.sh BUILD [RESULT.json]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RESULT=${2:-}
HOST="$BUILD/bin/qvhost"
RUNS=${SHARED_BOOK_RUNS:-7}

if [ ! -x "$HOST" ]; then
  echo "shared_book: $HOST is not built" >&2
  exit 1
fi
WORK=$(mktemp -d /tmp/qv-shared-book-XXXXXX)
PG_STATE="$WORK/pg-state"
cleanup() {
  "$ROOT/scripts/pg-test-server" stop "$PG_STATE" || true
  rm -rf "$WORK"
}
trap cleanup EXIT

"$ROOT/scripts/pg-test-server" start "$PG_STATE" >/dev/null
ADMIN=$("$ROOT/scripts/pg-test-server" url "$PG_STATE")
psql -X -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE bench" "$ADMIN"
PG_BOOK="postgresql://qvadmin@/bench?host=$(cat "$PG_STATE/host")&port=$(cat "$PG_STATE/port")"
SQLITE_BOOK="$WORK/book.db"

/usr/bin/python3 "$ROOT/bench/shared_book/make_inputs.py" "$WORK"
for book in "$PG_BOOK" "$SQLITE_BOOK"; do
  "$HOST" book init --book "$book" >/dev/null
  "$HOST" book import-accounts --book "$book" "$WORK/accounts.csv" >/dev/null
  "$HOST" book import-securities --book "$book" "$WORK/securities.csv" >/dev/null
  "$HOST" book import-pnl --book "$book" "$WORK/pnl.csv" >/dev/null
done

XDG_CONFIG_HOME="$WORK/config" /usr/bin/python3 - "$HOST" "$WORK" "$PG_BOOK" "$SQLITE_BOOK" "$RUNS" "$RESULT" <<'PY'
import json, statistics, subprocess, sys, time
host, work, pg, sqlite, runs, result = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
TARGET = 1.5
kinds = {
    "securities": ["reconcile", "securities", "--accounts", "S1", "--date", "2024-03-29",
                   "--statement", work + "/securities-65534.xls", "--json"],
    "pnl": ["reconcile", "pnl", "--accounts", "all", "--from", "2024-03-01", "--to", "2024-03-31",
            "--statement", work + "/pnl-65534.xls", "--json"],
}

def once(args, book):
    t = time.perf_counter()
    r = subprocess.run([host] + args + ["--book", book], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit("shared_book: %s on %s ended with %d: %s" % (args[1], book, r.returncode, r.stderr.decode()))
    return elapsed, r.stdout

out = {"target_ratio": TARGET, "runs": runs}
ok = True
for kind, args in kinds.items():
    # One unmeasured run each warms the caches; then the engines take turns.
    _, pg_out = once(args, pg)
    _, sq_out = once(args, sqlite)
    if pg_out != sq_out:
        sys.exit("shared_book: %s answers differ between the engines" % kind)
    times = {"postgresql": [], "sqlite": []}
    for _ in range(runs):
        times["postgresql"].append(once(args, pg)[0])
        times["sqlite"].append(once(args, sqlite)[0])
    med = {k: statistics.median(v) for k, v in times.items()}
    ratio = med["postgresql"] / med["sqlite"]
    ok = ok and ratio <= TARGET
    print("%-10s 65,534 rows: PostgreSQL %.3f s, SQLite %.3f s (medians of %d), ratio %.2f (target <= %.1f)"
          % (kind, med["postgresql"], med["sqlite"], runs, ratio, TARGET))
    out[kind] = {"median_s": med, "ratio": ratio, "within_target": ratio <= TARGET, "times_s": times}
if result:
    with open(result, "w") as f:
        json.dump(out, f, indent=1)
sys.exit(0 if ok else 1)
PY
