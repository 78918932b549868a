#!/usr/bin/env bash
# What the app costs while it waits in the background: resident memory (VmRSS), anonymous memory
# (RssAnon) and threads of the app on a temporary data folder under Xvfb, started at login
# (`--background`, no window ever built), with its window shown, and after that window was closed
# and given back (once nothing is under way, the scene let go and the app started again in the
# background in the same process), five times over (the window opened again by starting `tidelo`
# again, as a person does). The floor beside each figure: a Qt GUI program on the same display and bus that
# does nothing (bench/floor/tray_program.cpp).
#
#   bench/resident_memory.sh [path/to/tidelo]        (default: build/release/src/tidelo)
#
# Settings (environment): SETTLE_SECONDS (8: after each change, before reading), BENCH_DISPLAY
# (:98; an Xvfb is started there unless one answers). The scene is let go 3 s after the window
# is closed here (TIDELO_RELEASE_SCENE_MS), instead of the app's ten minutes.
#
# Needs Xvfb, xdotool and python3 (bench/wm_close.py closes the window as a window manager would).
# Every network endpoint points at a closed port on 127.0.0.1 and the session bus is a private one.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$here/build/release/src/tidelo}")
settle=${SETTLE_SECONDS:-8}
display=${BENCH_DISPLAY:-:98}

[[ -x $bin ]] || { echo "resident_memory: no binary at $bin (build the release preset first)" >&2; exit 2; }
for tool in Xvfb xdotool python3 dbus-daemon; do
    command -v $tool >/dev/null || { echo "resident_memory: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
bus_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export DISPLAY=$display
if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
fi
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
    read -r address; read -r pid; echo "export DBUS_SESSION_BUS_ADDRESS='$address'; bus_pid=$pid"; })"

dir="$work/data"
mkdir -p "$dir"
t=("$bin" --data-dir "$dir")
"${t[@]}" config user_profile '{"nickname":"小润","weight":60.0,"dailyGoalMl":2000,"notificationsEnabled":true,"onboardingCompleted":true}'
for key in backend_base_url ai_base_url weather_forecast_base_url weather_geocoding_base_url \
    weather_reverse_geocoding_base_url; do
    "${t[@]}" config "$key" "http://127.0.0.1:9"
done

g++ -O2 -fPIC -std=c++20 "$here/bench/floor/tray_program.cpp" -o "$work/tray_program" \
  $(pkg-config --cflags --libs Qt6Gui Qt6DBus Qt6Core)
QT_QPA_PLATFORM=xcb "$work/tray_program" &
floor_pid=$!
sleep 2
status() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
floor_figures="VmRSS $(status "$floor_pid" VmRSS) KiB, anonymous $(status "$floor_pid" RssAnon) KiB, $(status "$floor_pid" Threads) threads"
kill "$floor_pid"; wait "$floor_pid" 2>/dev/null || true
report() {
    printf '%-36s VmRSS %7s KiB, anonymous %7s KiB, %3s threads   (floor: %s)\n' "$1" "$(status "$app_pid" VmRSS)" \
        "$(status "$app_pid" RssAnon)" "$(status "$app_pid" Threads)" "$floor_figures"
}

QT_QPA_PLATFORM=xcb "${t[@]}" --background >"$work/background.log" 2>&1 &
app_pid=$!
sleep "$settle"
report "background, no window built"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true

export TIDELO_RELEASE_SCENE_MS=3000
QT_QPA_PLATFORM=xcb "${t[@]}" >"$work/window.log" 2>&1 &
app_pid=$!
cycles=${CYCLES:-5}
for ((cycle = 1; cycle <= cycles; cycle++)); do
    # The first start shows the window; later ones hand over to the running app, which shows it.
    ((cycle == 1)) || QT_QPA_PLATFORM=xcb "${t[@]}" >>"$work/window.log" 2>&1
    window=$(timeout 60 xdotool search --sync --onlyvisible --name '^润汀记$' | head -n1)
    [[ -n $window ]] || { echo "resident_memory: the window did not appear" >&2; exit 1; }
    sleep "$settle"
    report "cycle $cycle: window shown"
    python3 "$here/bench/wm_close.py" "$window"
    sleep $((settle + 3))
    report "cycle $cycle: closed, window given back"
    kill -0 "$app_pid" || { echo "resident_memory: closing the window ended the app" >&2; exit 1; }
done
