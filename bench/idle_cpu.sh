#!/usr/bin/env bash
# What an idle window costs: starts the app under Xvfb on a temporary data folder and reads the
# process's CPU time (user + system, /proc/PID/stat) over IDLE_SECONDS of doing nothing, on each
# tab, with the window shown and with it unmapped (what minimising does on X11), once with
# today's goal not met and once with it met; then the resident app as it runs after a start at
# login (`--background`: no window, reminders on, the presence watchers listening to the session
# and the display). Prints one line per case and the worst figures.
#
#   bench/idle_cpu.sh [path/to/tidelo]        (default: build/release/src/tidelo)
#
# Settings (environment): IDLE_SECONDS (60), SETTLE_SECONDS (10: after each switch, before the
# measurement starts; longer than the 8 s without input after which decorative animations rest), BENCH_DISPLAY (:99; an Xvfb is started there unless one answers), TABS
# (the tab indexes to visit, default "0 1 2 3 4"), GOALS ("not-met met"), RESIDENT (1: also measure
# the resident app, the default; 0: only the window; only: only the resident app). Run it inside
# /work/shared/tools/desktop-session.sh or a desktop to give the presence watchers a session bus.
#
# Needs Xvfb and xdotool. The app runs with a real X window (OpenGL on llvmpipe), as on a desktop;
# every network endpoint points at a closed port on 127.0.0.1, so nothing leaves the machine.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$here/build/release/src/tidelo}")
seconds=${IDLE_SECONDS:-60}
settle=${SETTLE_SECONDS:-10}
display=${BENCH_DISPLAY:-:99}
tabs=(${TABS:-0 1 2 3 4})
goals=(${GOALS:-not-met met})
names=(home plan assistant community settings)
ticks_per_second=$(getconf CLK_TCK)

[[ -x $bin ]] || { echo "idle_cpu: no binary at $bin (build the release preset first)" >&2; exit 2; }
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "idle_cpu: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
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

# A profile that finished onboarding, with reminders off and every endpoint on a closed local port.
prepare() {
    local dir=$1 goal=$2 reminders=${3:-false} closed="http://127.0.0.1:9"
    local -a t=("$bin" --data-dir "$dir")
    "${t[@]}" config user_profile '{"nickname":"小润","weight":60.0,"dailyGoalMl":2000,"notificationsEnabled":'"$reminders"',"onboardingCompleted":true}'
    for key in backend_base_url ai_base_url weather_forecast_base_url weather_geocoding_base_url \
        weather_reverse_geocoding_base_url; do
        "${t[@]}" config "$key" "$closed"
    done
    if [[ $goal == met ]]; then
        "${t[@]}" drink 2000 >/dev/null
    else
        "${t[@]}" drink 300 >/dev/null
    fi
}

cpu_ticks() {
    # Fields 14 and 15 after the command name, which is in parentheses and may hold spaces.
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# Percent of one core used by the app over `seconds`.
measure() {
    local before after
    before=$(cpu_ticks "$app_pid")
    sleep "$seconds"
    after=$(cpu_ticks "$app_pid")
    awk -v d=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" \
        'BEGIN { printf "%.2f", 100 * d / hz / s }'
}

results="$work/results"
: >"$results"
report() {  # goal tab window percent
    printf '%-8s %-10s %-7s %7s %% of a core, floor 0.00 %%\n' "$1" "$2" "$3" "$4"
    echo "$1 $3 $4" >>"$results"
}

resident=${RESIDENT:-1}
[[ $resident == only ]] && goals=()

printf '%-8s %-10s %-7s %7s  (%s s idle each, %s)\n' goal tab window cpu "$seconds" "$(basename "$bin")"
for goal in "${goals[@]}"; do
    dir="$work/data-$goal"
    mkdir -p "$dir"
    prepare "$dir" "$goal"
    QT_QPA_PLATFORM=xcb "$bin" --data-dir "$dir" >"$work/app-$goal.log" 2>&1 &
    app_pid=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name '^润汀记$' | head -n1)
    [[ -n $window ]] || { echo "idle_cpu: the window did not appear" >&2; exit 1; }
    sleep "$settle"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    for tab in "${tabs[@]}"; do
        # The bottom bar: five equal items, 56 px high, along the window's bottom edge. The
        # pointer then leaves the window, so no hover state is left behind.
        xdotool mousemove --window "$window" $((WIDTH * (2 * tab + 1) / 10)) $((HEIGHT - 28)) click 1
        xdotool mousemove 1279 1023
        sleep "$settle"
        report "$goal" "${names[$tab]}" shown "$(measure)"
        xdotool windowunmap --sync "$window"
        sleep "$settle"
        report "$goal" "${names[$tab]}" hidden "$(measure)"
        xdotool windowmap --sync "$window"
        sleep 1
    done
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
done

if [[ $resident != 0 ]]; then
    # Started at login: no window, every reminder of the week laid out, the presence watchers on.
    dir="$work/data-resident"
    mkdir -p "$dir"
    prepare "$dir" not-met true
    QT_QPA_PLATFORM=xcb "$bin" --data-dir "$dir" --background >"$work/app-resident.log" 2>&1 &
    app_pid=$!
    sleep "$settle"
    report not-met - resident "$(measure)"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
fi

echo
awk '{ key = $1 " " $2; if (!(key in worst) || $3 > worst[key]) worst[key] = $3 }
     END { for (k in worst) printf "worst %-15s %7.2f %% of a core, floor 0.00 %% (a program that does nothing)\n", k, worst[k] }' "$results" | sort
