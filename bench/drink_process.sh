#!/usr/bin/env bash
# `tidelo drink 250` as a user runs it (process start, store open, the drink, exit), on a fresh
# data folder and on one whose history holds a 365-day streak, and the other local commands
# (`tidelo state`, `tidelo day` of yesterday and `tidelo --help`, on the streak folder), run
# alternately with the floor (a Qt Core program that writes one SQLite row,
# bench/floor/core_program.cpp); prints the median wall time of each beside the floor's and, with
# valgrind present, the instruction count of one run of each beside the floor's.
#   bench/drink_process.sh [path/to/tidelo] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tidelo=$(realpath "${1:-build/release/src/tidelo}")
runs=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -fPIC -std=c++20 "$here/floor/core_program.cpp" -o "$work/core_program" \
  $(pkg-config --cflags --libs Qt6Core sqlite3)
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

# Microseconds of one run of the command given.
us() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(( (e - s) / 1000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

yesterday=$(date -d yesterday +%F)
prepare "$work/fresh" 0
prepare "$work/streak" 365
: >"$work/fresh.us"; : >"$work/streak.us"; : >"$work/floor.us"
: >"$work/state.us"; : >"$work/day.us"; : >"$work/help.us"
for ((i = 0; i < runs; i++)); do
  us "$tidelo" --data-dir "$work/fresh" drink 250 >>"$work/fresh.us"
  us "$work/core_program" "$work/floor.db" >>"$work/floor.us"
  us "$tidelo" --data-dir "$work/streak" drink 250 >>"$work/streak.us"
  us "$tidelo" --data-dir "$work/streak" state >>"$work/state.us"
  us "$tidelo" --data-dir "$work/streak" day "$yesterday" >>"$work/day.us"
  us "$tidelo" --help >>"$work/help.us"
done
floor=$(median <"$work/floor.us")
for f in fresh streak; do
  t=$(median <"$work/$f.us")
  printf 'tidelo drink 250, %-7s median %s, floor %s, ratio %s× (%d runs)\n' "$f:" "$(ms "$t")" "$(ms "$floor")" \
    "$(ratio "$t" "$floor")" "$runs"
done
for f in state day help; do
  t=$(median <"$work/$f.us")
  label=$f
  [ "$f" = help ] && label=--help
  printf 'tidelo %-8s         median %s, floor %s, ratio %s× (%d runs)\n' "$label," "$(ms "$t")" "$(ms "$floor")" \
    "$(ratio "$t" "$floor")" "$runs"
done
if command -v valgrind >/dev/null; then
  # `tidelo` is a launcher that execs tidelo-cli: follow the exec and add up both images.
  count() {
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/cg.%p" "$@" 2>&1 >/dev/null |
      grep -o 'Collected : [0-9]*' | awk '{n += $3} END {print n + 0}'
  }
  cfloor=$(count "$work/core_program" "$work/floor.db")
  for f in fresh streak; do
    c=$(count "$tidelo" --data-dir "$work/$f" drink 250)
    printf 'instructions, drink %-7s %s, floor %s, ratio %s×\n' "$f:" "$c" "$cfloor" "$(ratio "$c" "$cfloor")"
  done
  for command in state day --help; do
    args=("$command")
    [ "$command" = day ] && args+=("$yesterday")
    c=$(count "$tidelo" --data-dir "$work/streak" "${args[@]}")
    printf 'instructions, %-13s %s, floor %s, ratio %s×\n' "$command:" "$c" "$cfloor" "$(ratio "$c" "$cfloor")"
  done
fi
