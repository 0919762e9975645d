#!/usr/bin/env bash
# Soak of the headless station: LINES simulated lines of LOGGERS loggers with
# one-minute records, the real TORLAX --headless against a private MariaDB,
# for MINUTES minutes. Prints, at the start and then every SAMPLE seconds, the
# station's resident memory, open descriptors, threads and database
# connections and the records stored; at the end the growth of each figure
# and the records stored against those the loggers recorded.
#
#   bench/soak/soak.sh BUILD_DIR [MINUTES] [LINES] [LOGGERS]   (default 60 3 20)
#   SAMPLE=300 bench/soak/soak.sh build-test 1440
#
# It works in a temporary directory of its own and leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD

build=$(cd "${1:?usage: soak.sh BUILD_DIR [MINUTES] [LINES] [LOGGERS]}" && pwd)
minutes=${2:-60}
lines=${3:-3}
loggers=${4:-20}
sample=${SAMPLE:-60}
bin=$build/bin
for p in TORLAX hostsim demoseed; do
  [ -x "$bin/$p" ] || { echo "soak: $bin/$p is not built" >&2; exit 2; }
done

work=$(mktemp -d /tmp/torlax-soak.XXXXXX)
export TORLAX_HOME=$work/home TORLAX_PORT_DIR=$work/home/ports
mkdir -p "$TORLAX_PORT_DIR"
db_user=torlax_soak db_password=Soak-pw-1
pids=()
station=
cleanup() {
  [ -n "$station" ] && kill "$station" 2>/dev/null && wait "$station" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$src/tests/fixtures/mariadb.sh" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$src/tests/fixtures/mariadb.sh" start "$work/db" "$db_user" "$db_password" >/dev/null
export MYSQL_UNIX_PORT=$work/db/mysqld.sock
sql() { mariadb --socket="$MYSQL_UNIX_PORT" -u"$db_user" -p"$db_password" -N -B -e "$1" 2>/dev/null; }
printf '%s\n%s\n' "$db_user" "$db_password" | "$bin/TORLAX" --store-credentials >/dev/null 2>&1

confs=()
for l in $(seq 1 "$lines"); do
  conf=$work/line$l.conf
  {
    echo "address = 1"
    echo "port = $l"
    echo "normal_interval = 1"
    echo "alarm_interval = 1"
    echo "auto_record = 1"
    for d in $(seq 1 "$loggers"); do
      echo "[logger $d]"
      echo "name = 库$l-$d"
      echo "probe = 0"
      echo "enable1 = 1"
      echo "limits1 = -10.0 40.0"
      echo "enable2 = 1"
      echo "limits2 = 10.0 90.0"
      echo "channel1 = sine $((d % 20)).5 1.5 1800"
      echo "channel2 = sine 55 6 2400"
    done
  } >"$conf"
  "$bin/hostsim" --config "$conf" --port-dir "$TORLAX_PORT_DIR" --control "$work/host$l.sock" >"$work/host$l.log" 2>&1 &
  pids+=($!)
  confs+=("$conf")
done
for _ in $(seq 100); do
  [ "$(find "$TORLAX_PORT_DIR" -name 'COM*' | wc -l)" -ge "$lines" ] && break
  sleep 0.1
done
"$bin/demoseed" "${confs[@]}" >/dev/null

"$bin/TORLAX" --headless 2>"$work/station.log" &
station=$!
started=$(date +%s)

records() {
  local tables n total=0
  tables=$(sql "select table_name from information_schema.tables where table_schema='clemvordatabase' and table_name like 'clemvordatatable%'" || true)
  [ -n "$tables" ] || { echo 0; return; }
  local q="select 0"
  for t in $tables; do q="$q + (select count(*) from \`$t\`)"; done
  n=$(sql "use clemvordatabase; $q" || echo 0)
  total=${n:-0}
  echo "$total"
}
figures() {  # rss_kb fds threads connections records
  local rss threads fds conns
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$station/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$station/status")
  fds=$(find "/proc/$station/fd" -mindepth 1 -maxdepth 1 | wc -l)
  conns=$(sql "select count(*) from information_schema.processlist where user='$db_user'" || echo 0)
  conns=$((conns - 1))  # less this query's own connection
  echo "$rss $fds $threads $conns $(records)"
}

# The start-up reads and the first pass; then the start figures.
sleep 30
read -r rss0 fds0 thr0 con0 rec0 < <(figures)
printf '%8s %10s %6s %8s %6s %9s\n' minute rss_kb fds threads db_conn records
printf '%8s %10s %6s %8s %6s %9s\n' 0 "$rss0" "$fds0" "$thr0" "$con0" "$rec0"
end=$((started + minutes * 60))
max_rss=$rss0
while [ "$(date +%s)" -lt "$end" ]; do
  sleep "$sample"
  kill -0 "$station" 2>/dev/null || { echo "soak: the station ended by itself" >&2; tail -n 20 "$work/station.log" >&2; exit 1; }
  read -r rss fds thr con rec < <(figures)
  [ "$rss" -gt "$max_rss" ] && max_rss=$rss
  printf '%8s %10s %6s %8s %6s %9s\n' $(( ($(date +%s) - started) / 60 )) "$rss" "$fds" "$thr" "$con" "$rec"
done
read -r rss1 fds1 thr1 con1 _ < <(figures)
elapsed=$(( $(date +%s) - started ))

kill -TERM "$station"; wait "$station"; code=$?; station=

# What the loggers recorded: one record a minute each, so every minute from a
# logger's first stored record to its last should be there once.
stored=0 expected=0 empty=0
for l in $(seq 1 "$lines"); do
  for d in $(seq 1 "$loggers"); do
    read -r n span < <(sql "use clemvordatabase; select count(*), coalesce(timestampdiff(minute, min(RecordDataTime), max(RecordDataTime)) + 1, 0) from Clemvordatatable_$((l * 1000 + d))" || echo "0 0")
    stored=$((stored + ${n:-0})) expected=$((expected + ${span:-0}))
    [ "${n:-0}" -gt 0 ] || empty=$((empty + 1))
  done
done
echo
echo "soak: $((elapsed / 60)) min, $lines lines x $loggers loggers"
echo "  resident memory: $rss0 kB at start, $rss1 kB at end, $max_rss kB at most ($(( rss1 - rss0 )) kB growth)"
echo "  open descriptors: $fds0 -> $fds1; threads: $thr0 -> $thr1; database connections: $con0 -> $con1"
echo "  records: $stored stored of $expected minutes from each logger's first record to its last ($((expected - stored)) missing); loggers without any record: $empty"
echo "  exit code after SIGTERM: $code"
