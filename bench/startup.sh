#!/usr/bin/env bash
# The app and the command line side by side with their floors, run alternately:
#   - spawn → first frame: `tidelo --self-test` (home tab, onboarded profile, eight drinks today)
#     against a bare Qt Quick window (both on the offscreen platform), timed from the spawn to the
#     line each prints at its first frame; and the whole process of each, which adds its exit and
#     teardown;
#   - `tidelo drink 250` as a whole process against a Qt Core program that writes one SQLite row;
#   - peak resident memory of the self-test and of the bare window.
# Prints medians, ratios and, with valgrind present, callgrind instruction counts of one run each.
#   bench/startup.sh [path/to/tidelo] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tidelo=$(realpath "${1:-build/release/src/tidelo}")
runs=${2:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=Asia/Shanghai QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
unset TIDELO_DATA_DIR
# A cache folder of the bench's own: the first run draws the screens' emoji into it (see
# EmojiCache), every later run (and the instruction counts) reads them, as an app started before.
export XDG_CACHE_HOME="$work/cache"

# The floors, built with the same compiler and Qt as the app.
g++ -O2 -fPIC -std=c++20 "$here/floor/bare_window.cpp" -o "$work/bare_window" \
  $(pkg-config --cflags --libs Qt6Quick Qt6Qml Qt6Gui Qt6Core)
g++ -O2 -fPIC -std=c++20 "$here/floor/core_program.cpp" -o "$work/core_program" \
  $(pkg-config --cflags --libs Qt6Core sqlite3)

# Two folders set up alike: the window's shows a typical day (eight drinks on the list) and stays
# so, every run drawing the same screen; the drinks the loop records go to the other.
for folder in app cli; do
  "$tidelo" --data-dir "$work/$folder" config backend_base_url http://127.0.0.1:9 >/dev/null
  "$tidelo" --data-dir "$work/$folder" config user_profile '{"nickname":"小汀","onboardingCompleted":true}' >/dev/null
done
for ((i = 0; i < 8; i++)); do "$tidelo" --data-dir "$work/app" drink 250 >/dev/null; done

ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
# Milliseconds from the spawn to the program's first line of output (its first frame), then it
# is left to finish.
first_line_ms() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.monotonic()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
p.stdout.readline()
print(int((time.monotonic() - start) * 1000))
p.communicate()
PY
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

for f in frame bare whole whole_bare drink core rss_app rss_bare; do : >"$work/$f"; done
for ((i = 0; i < runs; i++)); do
  first_line_ms "$tidelo" --data-dir "$work/app" --self-test >>"$work/frame"
  first_line_ms "$work/bare_window" >>"$work/bare"
  ms "$tidelo" --data-dir "$work/app" --self-test >>"$work/whole"
  ms "$work/bare_window" >>"$work/whole_bare"
  ms "$tidelo" --data-dir "$work/cli" drink 250 >>"$work/drink"
  ms "$work/core_program" "$work/floor.db" >>"$work/core"
done
for ((i = 0; i < 3; i++)); do
  rss "$tidelo" --data-dir "$work/app" --self-test >>"$work/rss_app"
  rss "$work/bare_window" >>"$work/rss_bare"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
frame=$(median <"$work/frame"); bare=$(median <"$work/bare")
whole=$(median <"$work/whole"); whole_bare=$(median <"$work/whole_bare")
drink=$(median <"$work/drink"); core=$(median <"$work/core")
rapp=$(median <"$work/rss_app"); rbare=$(median <"$work/rss_bare")
echo "spawn → first frame, home tab:  tidelo ${frame} ms, bare window ${bare} ms, ratio $(ratio "$frame" "$bare")×"
echo "same, whole process (+ exit):    tidelo ${whole} ms, bare window ${whole_bare} ms, ratio $(ratio "$whole" "$whole_bare")×"
echo "tidelo drink 250, whole process: tidelo ${drink} ms, Qt Core program ${core} ms, ratio $(ratio "$drink" "$core")×"
echo "peak resident memory:            tidelo $((rapp / 1024)) MiB, bare window $((rbare / 1024)) MiB"
if command -v valgrind >/dev/null; then
  # `tidelo` becomes tidelo-desktop for the window and tidelo-cli for a command (exec): follow it
  # and add up the images.
  count() { valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/cg.%p" "$@" 2>&1 >/dev/null |
    grep -o 'Collected : [0-9]*' | awk '{n += $3} END {print n}'; }
  echo "instructions, first frame:       tidelo $(count "$tidelo" --data-dir "$work/app" --self-test), bare window $(count "$work/bare_window")"
  # The window program alone, cut where the self-test stamps its first frame (the program's
  # first call of msSinceProcessStart starts part 2, the second ends it): the exit and the
  # teardown that the whole-process count above includes are left out.
  to_first_frame() {
    valgrind --tool=callgrind --dump-before='*msSinceProcessStart*' --callgrind-out-file="$work/ff" "$@" >/dev/null 2>&1
    awk '/^totals:/ {n += $2} END {print n}' "$work/ff.1" "$work/ff.2"
  }
  echo "instructions, to the first frame: tidelo-desktop $(to_first_frame "$(dirname "$tidelo")/tidelo-desktop" --data-dir "$work/app" --self-test) (without the exit and teardown)"
  echo "instructions, tidelo --version:  $(count "$tidelo" --version) (what the command-line program costs before any work)"
  echo "instructions, drink:             tidelo $(count "$tidelo" --data-dir "$work/cli" drink 250), Qt Core program $(count "$work/core_program" "$work/floor.db")"
fi
