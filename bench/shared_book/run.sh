#!/usr/bin/env bash
# The 65,534-row securities and profit-and-loss reconciliations (`qvhost reconcile ...
# --json`, whole processes, the inputs of bench/reconcile) on a PostgreSQL book and on an
# SQLite book with the same figures, run in turns, medians side by side. Target:
# PostgreSQL at most 1.5 x SQLite.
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
INPUTS="$BUILD/bench/reconcile-inputs"
if [ ! -s "$INPUTS/securities/statement.xls" ]; then
  echo "generating the statements in $INPUTS (once; cached in the build folder)"
  /usr/bin/python3 "$ROOT/bench/reconcile/gen_inputs.py" "$INPUTS"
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
pg_book() { echo "postgresql://qvadmin@/$1?host=$(cat "$PG_STATE/host")&port=$(cat "$PG_STATE/port")"; }

load() {   # load BOOK DIR KIND
  "$HOST" book init --book "$1" >/dev/null
  "$HOST" book import-accounts --book "$1" "$2/accounts.csv" >/dev/null
  "$HOST" book "import-$3" --book "$1" "$2/$3.csv" >/dev/null
  "$HOST" book set-date --book "$1" 2024-03-29 >/dev/null
}
for kind in securities pnl; do
  dir="$INPUTS/securities"
  [ "$kind" = pnl ] && dir="$INPUTS/pnl-65534"
  psql -X -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE bench_$kind" "$ADMIN"
  load "$(pg_book "bench_$kind")" "$dir" "$kind"
  load "$WORK/$kind.db" "$dir" "$kind"
done

XDG_CONFIG_HOME="$WORK/config" /usr/bin/python3 - "$HOST" "$INPUTS" "$WORK" "$(pg_book bench_securities)" \
  "$(pg_book bench_pnl)" "$RUNS" "$RESULT" <<'PY'
import json, statistics, subprocess, sys, time
host, inputs, work, pg_sec, pg_pnl, runs, result = sys.argv[1:8]
runs = int(runs)
TARGET = 1.5
kinds = {
    "securities": (["reconcile", "securities", "--accounts", "all", "--date", "2024-03-29",
                    "--statement", inputs + "/securities/statement.xls", "--json"], pg_sec, work + "/securities.db"),
    "pnl": (["reconcile", "pnl", "--accounts", "all", "--from", "2024-03-01", "--to", "2024-03-31",
             "--statement", inputs + "/pnl-65534/statement.xls", "--json"], pg_pnl, work + "/pnl.db"),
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
for kind, (args, pg, sqlite) in kinds.items():
    # One unmeasured run each warms the caches and shows both answer the same; then
    # the engines take turns.
    if once(args, pg)[1] != once(args, sqlite)[1]:
        sys.exit("shared_book: the %s answers differ between the engines" % kind)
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
