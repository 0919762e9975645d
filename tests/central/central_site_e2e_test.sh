#!/usr/bin/env bash
# A real station at a site replicated to a central server: TORLAX --headless
# with a simulated line records into its site's MariaDB, torlax-central
# carries every record table to the central copy; the central server down for
# a while and the site's server down for a while both end with every row
# there once.
# pass and fail always succeed, so "check && pass || fail" is sound here.
# shellcheck disable=SC2015
set -uo pipefail

src=${TORLAX_SOURCE_DIR:?}
bin=${TORLAX_BIN_DIR:?}
work=${TORLAX_TEST_WORK:?}
central_down=${TORLAX_CENTRAL_DOWN_SECONDS:-90}
site_down=${TORLAX_SITE_DOWN_SECONDS:-60}
fixture=$src/tests/fixtures/mariadb_repl.sh
failures=0

rm -rf "$work"
mkdir -p "$work"
station='' sim=''
cleanup() {
  [ -n "$station" ] && kill -TERM "$station" 2>/dev/null && wait "$station" 2>/dev/null
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  for d in central site1; do "$fixture" stop "$work/$d" 2>/dev/null; done
}
trap cleanup EXIT

pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
at() { local d=$1; shift; mariadb --defaults-file="$work/$d/my.cnf" --batch --skip-column-names "$@"; }

p_central=$(free_port); p1=$(free_port)
"$fixture" start "$work/central" "$p_central" 1 >/dev/null || exit 1
"$fixture" start "$work/site1" "$p1" 11 >/dev/null || exit 1
export MYSQL_HOME=$work/central

at site1 <<'SQL' || exit 1
CREATE USER repl@'127.0.0.1' IDENTIFIED BY 'repl-Secret-1';
GRANT REPLICATION SLAVE, REPLICA MONITOR ON *.* TO repl@'127.0.0.1';
CREATE USER torlax@localhost IDENTIFIED BY 'Station-pw-1';
GRANT ALL PRIVILEGES ON *.* TO torlax@localhost;
SQL
echo repl-Secret-1 | "$src/packaging/torlax-central" add-site site1 127.0.0.1 "$p1" repl || exit 1

# The station, as an installed one runs at a site.
home=$work/home; ports=$home/ports
mkdir -p "$ports"
export TORLAX_HOME=$home TORLAX_PORT_DIR=$ports MYSQL_UNIX_PORT=$work/site1/mysqld.sock
unset TORLAX_DB_NAME
printf '%s\n%s\n' torlax Station-pw-1 | "$bin/TORLAX" --store-credentials >/dev/null || exit 1
"$bin/hostsim" --port-dir "$ports" --config "$src/tools/hostsim/demo-line1.conf" --control "$work/hostsim.sock" \
  >"$work/hostsim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$ports/COM1" ] && break; sleep 0.1; done
"$bin/demoseed" "$src/tools/hostsim/demo-line1.conf" >/dev/null || exit 1
at site1 -e "UPDATE ClemvorDatabase.Clemvordevicetable SET DownLastTime = NOW() - INTERVAL 10 MINUTE" || exit 1
"$bin/TORLAX" --headless 2>"$work/headless.log" &
station=$!

record_tables() { at site1 -e "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='clemvordatabase' AND TABLE_NAME LIKE 'clemvordatatable\\_%' ORDER BY 1"; }
# Rows over all record tables (a device in alarm records every minute).
rows_at_site() {
  local t n=0 c
  for t in $(record_tables 2>/dev/null); do
    c=$(at site1 -e "SELECT COUNT(*) FROM clemvordatabase.$t" 2>/dev/null) || c=0
    n=$((n + ${c:-0}))
  done
  echo "$n"
}
# Every record table, and the devices and alarms, equal at the central copy.
all_same() {
  local t a b
  for t in $(record_tables) clemvordevicetable; do
    a=$(at site1 -e "CHECKSUM TABLE clemvordatabase.$t" 2>/dev/null | cut -f2)
    b=$(at central -e "CHECKSUM TABLE site_site1.$t" 2>/dev/null | cut -f2)
    [ -n "$a" ] && [ "$a" != NULL ] && [ "$a" = "$b" ] || return 1
  done
}
wait_all_same() { for _ in $(seq 1 "$1"); do all_same && return 0; sleep 1; done; return 1; }
wait_rows_above() { for _ in $(seq 1 "$2"); do [ "$(rows_at_site)" -gt "$1" ] && return 0; sleep 1; done; return 1; }

wait_rows_above 0 120 && pass "the station records at the site ($(rows_at_site) rows)" ||
  { fail "no records at the site"; tail -n 20 "$work/headless.log"; exit 1; }
wait_all_same 60 && pass "every record table arrives equal ($(record_tables | wc -l) tables)" || fail "record tables differ"

# The central server down while the station records.
n=$(rows_at_site)
"$fixture" stop "$work/central"
start=$(date +%s)
wait_rows_above "$n" $((central_down + 120)) || fail "no record while the central server was down"
left=$((central_down - ($(date +%s) - start))); [ "$left" -gt 0 ] && sleep "$left"
"$fixture" start "$work/central" "$p_central" 1 >/dev/null || exit 1
start=$(date +%s)
wait_all_same 120 && pass "central down ${central_down} s: caught up in $(($(date +%s) - start)) s, every row once" ||
  fail "central outage not caught up"

# The site's server down: the central server retries, then catches up.
"$fixture" stop "$work/site1"
sleep "$site_down"
"$fixture" start "$work/site1" "$p1" 11 >/dev/null || exit 1
n=$(rows_at_site)
wait_rows_above "$n" 180 && pass "the station records again after its server's restart" || fail "no record after the site's restart"
start=$(date +%s)
wait_all_same 120 && pass "site down ${site_down} s: caught up in $(($(date +%s) - start)) s, every row once" ||
  fail "site outage not caught up"
"$src/packaging/torlax-central" status

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; tail -n 20 "$work/headless.log"; exit 1; fi
echo "all passed"
