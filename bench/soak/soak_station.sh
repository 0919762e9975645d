#!/usr/bin/env bash
# The part of the soak that runs on station time (see soak.sh, which sets the
# SOAK_* variables, the private database and data.kfg): the simulators, the
# station, the samples and the verdict. Under faketime, `date` and `sleep`
# here count station time too.
set -euo pipefail
bin=$SOAK_BIN work=$SOAK_WORK
lines=$SOAK_LINES loggers=$SOAK_LOGGERS minutes=$SOAK_MINUTES sample=$SOAK_SAMPLE
# Waits below are in station time: under RATE they would end RATE times
# sooner on the machine's clock, so they count RATE times as many steps.
waits=$((100 * ${SOAK_RATE:-1}))
pids=()
station=
# shellcheck disable=SC2317  # run by the trap
stop_all() {
  [ -n "$station" ] && kill "$station" 2>/dev/null && wait "$station" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT
sql() { mariadb --socket="$MYSQL_UNIX_PORT" -u"$SOAK_DB_USER" -p"$SOAK_DB_PASSWORD" -N -B -e "$1" 2>/dev/null; }

# Waits for "listening on ADDR:PORT" in a simulator's log; prints PORT.
listening_port() {
  local log=$1 port=
  for _ in $(seq "$waits"); do
    port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$port" ] && { echo "$port"; return; }
    sleep 0.1
  done
  echo "soak: no port in $log" >&2
  return 1
}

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
"$bin/cloudsim" --port 0 --control "$work/cloud.sock" >"$work/cloud.log" 2>&1 &
pids+=($!)
cat >"$work/web.conf" <<'CONF'
account SOAK01 soak soak-gprs 9
device 9101 GS-01 201 GPRS库一 4.5 62.0 1
device 9102 GS-02 202 GPRS库二 -18.5 40.0 1
CONF
"$bin/websim" --port 0 --config "$work/web.conf" --control "$work/web.sock" >"$work/web.log" 2>&1 &
pids+=($!)
cloud_port=$(listening_port "$work/cloud.log")
web_port=$(listening_port "$work/web.log")
for _ in $(seq "$waits"); do
  [ "$(find "$TORLAX_PORT_DIR" -name 'COM*' | wc -l)" -ge "$lines" ] && break
  sleep 0.1
done
"$bin/demoseed" --web-service "$web_port" "$work/web.conf" --cloud "$cloud_port" "${confs[@]}" >"$work/demoseed.log" 2>&1

"$bin/TORLAX" --headless 2>"$work/station.log" &
station=$!
started=$(date +%s)

records() {
  local tables q
  tables=$(sql "select table_name from information_schema.tables where table_schema='clemvordatabase' and table_name like 'clemvordatatable%'" || true)
  [ -n "$tables" ] || { echo 0; return; }
  q="select 0"
  for t in $tables; do q="$q + (select count(*) from \`$t\`)"; done
  sql "use clemvordatabase; $q" || echo 0
}
figures() {  # rss_kb fds threads connections records
  local rss threads fds conns
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$station/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$station/status")
  fds=$(find "/proc/$station/fd" -mindepth 1 -maxdepth 1 | wc -l)
  conns=$(sql "select count(*) from information_schema.processlist where user='$SOAK_DB_USER'" || echo 1)
  conns=$((conns - 1))  # less this query's own connection
  echo "$rss $fds $threads $conns $(records)"
}
count() { grep -c "$1" "$2" || true; }

# CHAOS=1: one of each outage the station must ride out, half an hour of
# station time after the start and a quarter of an hour apart: line 1
# unplugged for 20 min, the cloud server closing the link, the web service
# closing every detail request for 10 min, MariaDB stopped for 15 min. The
# records the loggers took meanwhile must still all arrive.
chaos() {
  local step
  ctl() { echo "$2" | socat -t 2 - "UNIX-CONNECT:$work/$1.sock" >/dev/null; }
  # MariaDB runs on the machine's clock, outside faketime. The server it
  # starts outlives this script: it must not hold the descriptors inherited
  # from faketime (the write end of the pipe faketime waits on before it
  # exits), so everything above standard error is closed first.
  db() {
    (
      for fd in /proc/"$BASHPID"/fd/*; do
        fd=${fd##*/}
        [ "$fd" -gt 2 ] && eval "exec $fd>&-"
      done
      exec env -u LD_PRELOAD -u FAKETIME -u FAKETIME_SHARED "$SOAK_SRC/tests/fixtures/mariadb.sh" "$1" "$work/db" \
        "$SOAK_DB_USER" "$SOAK_DB_PASSWORD" >/dev/null
    )
  }
  for step in "1800 host1 unplug" "1200 host1 plug" "900 cloud close" "900 web fault detail close" \
              "600 web fault detail none" "900 db stop" "900 db start"; do
    read -r pause target what <<<"$step"
    sleep "$pause"
    echo "$(date '+%F %T') $target $what" >>"$work/chaos.log"
    if [ "$target" = db ]; then db "$what"; else ctl "$target" "$what"; fi
  done
}
if [ "${CHAOS:-0}" = 1 ]; then
  command -v socat >/dev/null || { echo "soak: CHAOS needs socat" >&2; exit 2; }
  chaos &
  pids+=($!)
fi

# The start-up reads and the first pass; then the start figures.
sleep 30
read -r rss0 fds0 thr0 con0 rec0 < <(figures)
printf '%8s %10s %6s %8s %8s %9s %8s %8s\n' minute rss_kb fds threads db_conn records uploads web_req
printf '%8s %10s %6s %8s %8s %9s %8s %8s\n' 0 "$rss0" "$fds0" "$thr0" "$con0" "$rec0" \
  "$(count '^station: upload' "$work/cloud.log")" "$(count 'request: ' "$work/web.log")"
end=$((started + minutes * 60))
max_rss=$rss0
while [ "$(date +%s)" -lt "$end" ]; do
  sleep "$sample"
  kill -0 "$station" 2>/dev/null || { echo "soak: the station ended by itself" >&2; tail -n 20 "$work/station.log" >&2; exit 1; }
  read -r rss fds thr con rec < <(figures)
  [ "$rss" -gt "$max_rss" ] && max_rss=$rss
  printf '%8s %10s %6s %8s %8s %9s %8s %8s\n' $(( ($(date +%s) - started) / 60 )) "$rss" "$fds" "$thr" "$con" "$rec" \
    "$(count '^station: upload' "$work/cloud.log")" "$(count 'request: ' "$work/web.log")"
done
read -r rss1 fds1 thr1 con1 _ < <(figures)
elapsed=$(( $(date +%s) - started ))
now_text=$(date '+%F %T')

kill -TERM "$station"; code=0; wait "$station" || code=$?; station=

# What the loggers recorded: one record a minute each, so every minute from a
# logger's first stored record to its last should be there once, and the last
# should be a few minutes old at most.
stored=0 expected=0 empty=0 worst_lag=0
for l in $(seq 1 "$lines"); do
  for d in $(seq 1 "$loggers"); do
    read -r n span lag < <(sql "use clemvordatabase; select count(*), coalesce(timestampdiff(minute, min(RecordDataTime), max(RecordDataTime)) + 1, 0), coalesce(timestampdiff(minute, max(RecordDataTime), '$now_text'), 0) from Clemvordatatable_$((l * 1000 + d))" || echo "0 0 0")
    stored=$((stored + ${n:-0})) expected=$((expected + ${span:-0}))
    [ "${n:-0}" -gt 0 ] || empty=$((empty + 1))
    [ "${lag:-0}" -gt "$worst_lag" ] && worst_lag=${lag:-0}
  done
done
uploads=$(count '^station: upload' "$work/cloud.log")
web_requests=$(count 'request: ' "$work/web.log")
echo
echo "soak: $((elapsed / 60)) min of station time, $lines lines x $loggers loggers"
echo "  resident memory: $rss0 kB at start, $rss1 kB at end, $max_rss kB at most ($(( rss1 - rss0 )) kB growth)"
echo "  open descriptors: $fds0 -> $fds1; threads: $thr0 -> $thr1; database connections: $con0 -> $con1"
echo "  records: $stored stored of $expected minutes from each logger's first record to its last ($((expected - stored)) missing); loggers without any record: $empty; newest record at most $worst_lag min old at the end"
echo "  cloud uploads: $uploads; web-service requests: $web_requests"
echo "  exit code after SIGTERM: $code"
[ -f "$work/chaos.log" ] && sed 's/^/  outage: /' "$work/chaos.log"
failed=0
[ "$stored" -eq "$expected" ] && [ "$empty" -eq 0 ] && [ "$worst_lag" -le 5 ] || failed=1
[ "$code" -eq 0 ] || failed=1
[ "$uploads" -gt 0 ] && [ "$web_requests" -gt 0 ] || failed=1
exit "$failed"
