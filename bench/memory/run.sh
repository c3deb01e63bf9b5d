#!/usr/bin/env bash
# Whole-process peak memory of reconciling a 65,534-row securities statement through
# `qvhost reconcile`, measured with /usr/bin/time -v. Target: under 200 MB. A missed
# target is printed as such and recorded; the status is non-zero only when the run fails.
#   bench/memory/run.sh BUILD [RESULT.json]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RESULT=${2:-}
HOST="$BUILD/bin/qvhost"
TARGET_MB=200

if [ ! -x "$HOST" ]; then
  echo "memory: $HOST is not built" >&2
  exit 1
fi
WORK=$(mktemp -d /tmp/qv-memory-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 "$ROOT/tests/faults/reconcile/make_inputs.py" "$WORK"
"$HOST" book init --book "$WORK/book.db" >/dev/null
"$HOST" book import-accounts --book "$WORK/book.db" "$WORK/accounts.csv" >/dev/null
"$HOST" book import-securities --book "$WORK/book.db" "$WORK/securities.csv" >/dev/null
"$HOST" book set-date --book "$WORK/book.db" 2024-03-29 >/dev/null

# A settings folder of its own, so that the user's remembered folders stay as they are.
status=0
XDG_CONFIG_HOME="$WORK/config" /usr/bin/time -v -o "$WORK/time.txt" \
  "$HOST" reconcile securities --book "$WORK/book.db" --accounts A1 --date 2024-03-29 \
  --statement "$WORK/65534-rows.xls" --all-rows >"$WORK/out.txt" 2>"$WORK/err.txt" || status=$?
if [ "$status" != 0 ]; then
  echo "memory: qvhost reconcile ended with status $status" >&2
  cat "$WORK/err.txt" >&2
  exit 1
fi

kb=$(sed -nE 's/^\s*Maximum resident set size \(kbytes\): ([0-9]+)/\1/p' "$WORK/time.txt")
secs=$(sed -nE 's/^\s*Elapsed \(wall clock\) time.*: (.*)$/\1/p' "$WORK/time.txt")
mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
ok=$(awk -v k="$kb" -v t="$TARGET_MB" 'BEGIN { print (k / 1024 < t) ? "true" : "false" }')
verdict=$([ "$ok" = true ] && echo met || echo MISSED)
printf 'reconcile 65,534-row statement: peak %s MB (target < %s MB, %s), wall %s\n' "$mb" "$TARGET_MB" "$verdict" "$secs"
if [ -n "$RESULT" ]; then
  printf '{"peak_rss_mb": %s, "target_mb": %s, "under_target": %s, "wall_clock": "%s"}\n' \
    "$mb" "$TARGET_MB" "$ok" "$secs" >"$RESULT"
fi
