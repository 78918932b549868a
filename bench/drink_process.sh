#!/usr/bin/env bash
# `tidelo drink 250` as a user runs it (process start, store open, the drink, exit), on a fresh
# data folder and on one whose history holds a 365-day streak, run alternately; prints the median
# wall time of each and, with valgrind present, the instruction count of one run of each.
#   bench/drink_process.sh [path/to/tidelo] [runs]
set -euo pipefail
tidelo=${1:-build/release/src/tidelo}
runs=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=Asia/Shanghai QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
unset TIDELO_DATA_DIR

prepare() {  # folder, streak days
  "$tidelo" --data-dir "$1" config backend_base_url http://127.0.0.1:9 >/dev/null
  [ "$2" -gt 0 ] || return 0
  python3 - "$1/tidelo.db" "$2" <<'PY'
import datetime, json, sqlite3, sys
db = sqlite3.connect(sys.argv[1]); days = int(sys.argv[2])
today = datetime.date.today(); months = {}
for ago in range(1, days + 1):
    d = today - datetime.timedelta(days=ago)
    db.execute("INSERT OR REPLACE INTO prefs VALUES (?, 1, 2500)", (f"history_{d.year}-{d.month:02}-{d.day:02}",))
    months.setdefault(f"monthly_hits_{d.year}_{d.month}", {})[str(d.day)] = 2500
for key, days_ in months.items():
    db.execute("INSERT OR REPLACE INTO prefs VALUES (?, 0, ?)", (key, json.dumps(days_, separators=(",", ":"))))
db.commit()
PY
}

ms() { local s e; s=$(date +%s%N); "$tidelo" --data-dir "$1" drink 250 >/dev/null; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

prepare "$work/fresh" 0
prepare "$work/streak" 365
: >"$work/fresh.ms"; : >"$work/streak.ms"
for ((i = 0; i < runs; i++)); do
  ms "$work/fresh" >>"$work/fresh.ms"
  ms "$work/streak" >>"$work/streak.ms"
done
echo "tidelo drink 250, fresh folder:    median $(median <"$work/fresh.ms") ms over $runs runs"
echo "tidelo drink 250, 365-day streak:  median $(median <"$work/streak.ms") ms over $runs runs"
if command -v valgrind >/dev/null; then
  for f in fresh streak; do
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.$f" "$tidelo" --data-dir "$work/$f" drink 250 >/dev/null 2>"$work/cg.$f.err" || true
    echo "instructions, $f: $(grep -o 'Collected : [0-9]*' "$work/cg.$f.err" | awk '{print $3}')"
  done
fi
