#!/usr/bin/env bash
# The window's imports against the batch run of the same reconciliation, whole process,
# side by side, medians of 5 runs: `qvhost gui --screenshot … --reconcile` (off-screen,
# the window made, the import run as a user would, the picture drawn) at most
# 1.5 x `qvhost reconcile` + 1 s, for
#   pnl: 65,534 statement rows against 32,767 account sets;
#   securities: 65,534 statement rows (40 asset classes with subtotals).
#   bench/gui/run.sh BUILD [RESULT.json]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RESULT=${2:-$BUILD/bench/script_gui.json}
HOST="$BUILD/bin/qvhost"
PY=/usr/bin/python3
[ -x "$HOST" ] || { echo "gui: $HOST is not built" >&2; exit 1; }
INPUTS="$BUILD/bench/reconcile-inputs"   # shared with bench/reconcile
if [ ! -s "$INPUTS/securities/statement.xls" ]; then
  echo "generating the statements in $INPUTS (once; cached in the build folder)"
  "$PY" "$ROOT/bench/reconcile/gen_inputs.py" "$INPUTS"
fi
WORK=$(mktemp -d /tmp/qv-gui-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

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
book "$INPUTS/securities" securities

"$PY" - "$WORK" "$INPUTS" "$HOST" "$RESULT" <<'PY'
import json, os, statistics, subprocess, sys, time
work, inputs, host, result = sys.argv[1:5]
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_QPA_PLATFORM="offscreen")

def args(kind):
    if kind == "pnl":
        db, statement = "pnl-65534.db", os.path.join(inputs, "pnl-65534", "statement.xls")
        when = ["--from", "2024-03-01", "--to", "2024-03-31", "--accounts", "all"]
    else:
        db, statement = "securities.db", os.path.join(inputs, "securities", "statement.xls")
        when = ["--accounts", "all", "--date", "2024-03-29"]
    return ["--book", os.path.join(work, db), "--statement", statement] + when

picture = os.path.join(work, "window.png")
pairs = {kind: {"batch": [host, "reconcile", kind] + args(kind),
                "window": [host, "gui", "--screenshot", picture, "--reconcile", kind] + args(kind)}
         for kind in ("pnl", "securities")}
times = {kind: {"batch": [], "window": []} for kind in pairs}
for _ in range(5):   # alternated, so that both see the same load on the machine
    for kind, cmds in pairs.items():
        for side, cmd in cmds.items():
            t = time.perf_counter()
            p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
            times[kind][side].append(time.perf_counter() - t)
            if p.returncode != 0:
                sys.exit("%s %s failed (%d): %s" % (kind, side, p.returncode, p.stderr[-2000:]))

out = {"median_seconds": {}, "runs": 5, "targets": {}}
print("%-12s %12s %12s %12s %8s" % ("import", "batch s", "window s", "target s", ""))
for kind in pairs:
    batch, window = (statistics.median(times[kind][s]) for s in ("batch", "window"))
    target = 1.5 * batch + 1.0
    met = window <= target
    print("%-12s %12.3f %12.3f %12.3f %8s" % (kind, batch, window, target, "met" if met else "MISSED"))
    out["median_seconds"][kind] = {"batch": batch, "window": window}
    out["targets"]["%s window <= 1.5 x batch + 1 s" % kind] = {"value": window, "target": target, "met": met}
with open(result, "w") as fh:
    json.dump(out, fh, indent=1)
PY
