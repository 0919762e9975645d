#!/usr/bin/env bash
# Replication of SITES sites into a central server, each site its own MariaDB
# server on a loopback port (as at real sites), each writing DEVICES records a
# "minute" as single-row transactions, as the station does; the minute is
# compressed to MINUTE_SECONDS so that a run is short (and the load higher).
#
#   central_bench.sh [SITES=3] [DEVICES=999] [MINUTES=20] [MINUTE_SECONDS=2] [OUTAGE_MINUTES=60]
#
# Prints the lag (site commit to central arrival of a minute's last row) at
# the 50th/99th percentile and the catch-up time after the central server was
# down while the sites wrote OUTAGE_MINUTES minutes.
set -uo pipefail
sites=${1:-3} devices=${2:-999} minutes=${3:-20} minute_s=${4:-2} outage=${5:-60}
here=$(cd "$(dirname "$0")" && pwd)
src=${TORLAX_SOURCE_DIR:-$(cd "$here/../../.." && pwd)}
[ -x "$src/tests/fixtures/mariadb_repl.sh" ] || src=$(cd "$here/../.." && pwd)
fixture=$src/tests/fixtures/mariadb_repl.sh
work=${TORLAX_BENCH_WORK:-$here/central_bench.work}
rm -rf "$work"; mkdir -p "$work"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
at() { local d=$1; shift; mariadb --defaults-file="$work/$d/my.cnf" --batch --skip-column-names "$@"; }
cleanup() { for d in "$work"/*/; do "$fixture" stop "$d" 2>/dev/null; done; }
trap cleanup EXIT
now_ms() { date +%s%3N; }

pc=$(free_port)
"$fixture" start "$work/central" "$pc" 1 >/dev/null || exit 1
export MYSQL_HOME=$work/central
for i in $(seq 1 "$sites"); do
  p=$(free_port)
  "$fixture" start "$work/s$i" "$p" $((100 + i)) >/dev/null || exit 1
  at "s$i" <<'SQL' || exit 1
CREATE USER repl@'127.0.0.1' IDENTIFIED BY 'bench-repl';
GRANT REPLICATION SLAVE, REPLICA MONITOR ON *.* TO repl@'127.0.0.1';
CREATE DATABASE ClemvorDatabase;
USE ClemvorDatabase;
CREATE TABLE record (minute INT NOT NULL, device SMALLINT NOT NULL, value DOUBLE, alarm TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (minute, device));
SQL
  echo bench-repl | "$src/packaging/torlax-central" add-site "s$i" 127.0.0.1 "$p" repl >/dev/null || exit 1
done

minute_sql() {  # minute number: DEVICES single-row transactions
  local m=$1 d
  for ((d = 1; d <= devices; d++)); do
    printf 'INSERT INTO ClemvorDatabase.record VALUES (%d,%d,%d.%d,0);\n' "$m" "$d" $((RANDOM % 40)) $((RANDOM % 10))
  done
}
arrived() { at central -e "SELECT COUNT(*) FROM site_s$1.record WHERE minute = $2 AND device = $devices" 2>/dev/null; }
# Waits for site $1's minute $2 at the central server; gives up after $3 s.
wait_arrived() {
  local deadline=$(($(date +%s) + $3))
  until [ "$(arrived "$1" "$2")" = 1 ]; do
    if [ "$(date +%s)" -gt "$deadline" ]; then
      echo "site s$1 minute $2 never arrived:" >&2; "$src/packaging/torlax-central" status >&2; exit 1
    fi
    sleep 0.02
  done
}

echo "sites=$sites devices=$devices minutes=$minutes minute=${minute_s}s (rows/s written: $((sites * devices / minute_s)))"
: >"$work/lags"
for ((m = 1; m <= minutes; m++)); do
  t0=$(now_ms)
  for i in $(seq 1 "$sites"); do
    ( minute_sql "$m" | at "s$i"; echo "$i $(now_ms)" >>"$work/written.$m" ) &
  done
  wait
  while read -r i tw; do
    wait_arrived "$i" "$m" 120
    echo $(($(now_ms) - tw)) >>"$work/lags"
  done <"$work/written.$m"
  rest=$((minute_s * 1000 - ($(now_ms) - t0)))
  [ "$rest" -gt 0 ] && sleep "$(printf '%d.%03d' $((rest / 1000)) $((rest % 1000)))"
done
sort -n "$work/lags" >"$work/lags.sorted"
n=$(wc -l <"$work/lags.sorted")
pct() { sed -n "$(( ($1 * n + 99) / 100 ))p" "$work/lags.sorted"; }
echo "lag (last row of a minute, commit at site to arrival at central): p50 $(pct 50) ms  p99 $(pct 99) ms  max $(tail -n1 "$work/lags.sorted") ms  ($n minutes x sites)"

# Central down while every site writes OUTAGE minutes, then the catch-up.
"$fixture" stop "$work/central"
t0=$(now_ms)
for i in $(seq 1 "$sites"); do
  ( for ((m = minutes + 1; m <= minutes + outage; m++)); do minute_sql "$m"; done | at "s$i" ) &
done
wait
echo "outage: $outage minutes x $devices devices x $sites sites written in $(($(now_ms) - t0)) ms"
"$fixture" start "$work/central" "$pc" 1 >/dev/null || exit 1
t0=$(now_ms)
last=$((minutes + outage))
for i in $(seq 1 "$sites"); do
  wait_arrived "$i" "$last" 1800
done
t=$(($(now_ms) - t0))
total=$(for i in $(seq 1 "$sites"); do at central -e "SELECT COUNT(*) FROM site_s$i.record"; done | awk '{ s += $1 } END { print s }')
echo "catch-up after the outage: $t ms for $((sites * devices * outage)) rows ($(( sites * devices * outage * 1000 / (t > 0 ? t : 1) )) rows/s); central holds $total rows (expected $((sites * devices * (minutes + outage))))"
du -sh "$work/central/data" "$work/s1/binlog" | sed 's/^/disk: /'
