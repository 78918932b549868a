#!/usr/bin/env bash
# The drink outbox, measured as a user meets it:
#  1. `tidelo sync` sending a queue of N drinks (default 2600) to a tidelo-server on this machine
#     (the drinks go into the outbox as the app records them; the server runs on SQLite);
#  2. `tidelo drink 250` of this build against another build (before the outbox), run alternately
#     on folders of their own without a backend session, so what differs is the store's work.
#   bench/outbox_sync.sh [path/to/tidelo] [path/to/tidelo-server] [path/to/tidelo-before] [runs] [drinks]
set -euo pipefail
tidelo=${1:-build/release/src/tidelo}
server=${2:-build/release/server/tidelo-server}
before=${3:-}
runs=${4:-21}
drinks=${5:-2600}
work=$(mktemp -d)
trap 'kill "${server_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export TZ=Asia/Shanghai QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
unset TIDELO_DATA_DIR

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$server" --data "$work/server" --listen "127.0.0.1:$port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q listening "$work/server.log" 2>/dev/null && break; sleep 0.1; done

# 1. The queue: a signed-in install (its device id; without a keychain the command signs in with
# it) whose outbox holds N drinks of the last days.
"$tidelo" --data-dir "$work/app" config backend_base_url "http://127.0.0.1:$port" >/dev/null
"$tidelo" --data-dir "$work/app" login >/dev/null
python3 - "$work/app/tidelo.db" "$drinks" <<'PY'
import datetime, sqlite3, sys
db = sqlite3.connect(sys.argv[1]); n = int(sys.argv[2])
start = datetime.datetime.utcnow() - datetime.timedelta(minutes=n)
db.executemany(
    "INSERT INTO drink_outbox (local_id, ml, icon, description, logged_at, attempts) VALUES (?, ?, ?, ?, ?, 0)",
    [(f"local_{i}_{i}", 250, "💧", "喝水", (start + datetime.timedelta(minutes=i)).strftime("%Y-%m-%dT%H:%M:%S.000Z"))
     for i in range(n)])
db.commit()
PY
s=$(date +%s%N)
"$tidelo" --data-dir "$work/app" sync >"$work/sync.out"
e=$(date +%s%N)
stored=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM drink_logs").fetchone()[0])' "$work/server/tidelo-server.db")
left=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM drink_outbox").fetchone()[0])' "$work/app/tidelo.db")
echo "tidelo sync, $drinks queued drinks: $(( (e - s) / 1000000 )) ms; on the server: $stored; left in the outbox: $left"
echo "  requests: $(grep -c 'POST /api/drink-logs/bulk-sync -> 200' "$work/server.log") bulk"

# 2. The drink command, this build against the other, alternately.
[ -n "$before" ] || exit 0
us() { local s e; s=$(date +%s%N); "$1" --data-dir "$2" drink 250 >/dev/null; e=$(date +%s%N); echo $(( (e - s) / 1000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
"$before" --data-dir "$work/before" config backend_base_url http://127.0.0.1:9 >/dev/null
"$tidelo" --data-dir "$work/after" config backend_base_url http://127.0.0.1:9 >/dev/null
: >"$work/before.ms"; : >"$work/after.ms"
for ((i = 0; i < runs; i++)); do
  us "$before" "$work/before" >>"$work/before.ms"
  us "$tidelo" "$work/after" >>"$work/after.ms"
done
echo "tidelo drink 250, before the outbox: median $(median <"$work/before.ms") µs over $runs runs"
echo "tidelo drink 250, with the outbox:   median $(median <"$work/after.ms") µs over $runs runs"
if command -v valgrind >/dev/null; then
  for b in before after; do
    bin=$tidelo; [ "$b" = before ] && bin=$before
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.$b" "$bin" --data-dir "$work/$b" drink 250 >/dev/null 2>"$work/cg.$b.err" || true
    echo "instructions, $b: $(grep -o 'Collected : [0-9]*' "$work/cg.$b.err" | awk '{print $3}')"
  done
fi
