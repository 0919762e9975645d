#!/usr/bin/env bash
# Soak of the headless station: LINES simulated lines of LOGGERS loggers with
# one-minute records, the cloud server and the web service simulated, the real
# TORLAX --headless against a private MariaDB, for MINUTES minutes of station
# time. Prints, at the start and then every SAMPLE seconds of station time,
# the station's resident memory, open descriptors, threads and database
# connections and the records stored; at the end the growth of each figure,
# the records stored against those the loggers recorded, the cloud uploads
# and the web-service requests.
#
#   bench/soak/soak.sh BUILD_DIR [MINUTES] [LINES] [LOGGERS]   (default 60 3 20)
#   RATE=30 bench/soak/soak.sh build-test 1440    # a day in 48 minutes
#
# A whole RATE above 1 runs the station and the simulators (not MariaDB)
# under libfaketime (package faketime), their clocks, timers and sleeps RATE
# times faster. Exit status: 0 when every record is there, the station is still
# running at the end and stops cleanly; 1 otherwise; 2 for a usage error.
# It works in a temporary directory of its own and leaves nothing behind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
export SOAK_SRC=$src

build=$(cd "${1:?usage: soak.sh BUILD_DIR [MINUTES] [LINES] [LOGGERS]}" && pwd)
export SOAK_MINUTES=${2:-60} SOAK_LINES=${3:-3} SOAK_LOGGERS=${4:-20}
rate=${RATE:-1}
case $rate in
  '' | *[!0-9]* | 0) echo "soak: RATE is a whole number from 1" >&2; exit 2 ;;
esac
export SOAK_RATE=$rate
# About fifty samples over the run unless told.
default_sample=$(( SOAK_MINUTES * 60 / 50 ))
[ "$default_sample" -ge 60 ] || default_sample=60
export SOAK_SAMPLE=${SAMPLE:-$default_sample}
export SOAK_BIN=$build/bin
for p in TORLAX hostsim demoseed cloudsim websim; do
  [ -x "$SOAK_BIN/$p" ] || { echo "soak: $SOAK_BIN/$p is not built" >&2; exit 2; }
done
if [ "$rate" != 1 ]; then
  command -v faketime >/dev/null || { echo "soak: RATE needs faketime (apt-get install faketime)" >&2; exit 2; }
  command -v cc >/dev/null || { echo "soak: RATE needs a C compiler" >&2; exit 2; }
fi

SOAK_WORK=$(mktemp -d /tmp/torlax-soak.XXXXXX)
export SOAK_WORK
export TORLAX_HOME=$SOAK_WORK/home TORLAX_PORT_DIR=$SOAK_WORK/home/ports
mkdir -p "$TORLAX_PORT_DIR"
export SOAK_DB_USER=torlax_soak SOAK_DB_PASSWORD=Soak-pw-1
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  "$src/tests/fixtures/mariadb.sh" stop "$SOAK_WORK/db" >/dev/null 2>&1 || true
  rm -rf "$SOAK_WORK"
}
trap cleanup EXIT

# The database runs on the machine's time: it stores the times the station
# gives it and reckons none of its own.
"$src/tests/fixtures/mariadb.sh" start "$SOAK_WORK/db" "$SOAK_DB_USER" "$SOAK_DB_PASSWORD" >/dev/null
export MYSQL_UNIX_PORT=$SOAK_WORK/db/mysqld.sock
printf '%s\n%s\n' "$SOAK_DB_USER" "$SOAK_DB_PASSWORD" | "$SOAK_BIN/TORLAX" --store-credentials >/dev/null 2>&1

status=0
if [ "$rate" = 1 ]; then
  bash "$here/soak_station.sh" || status=$?
else
  cc -O2 -shared -fPIC -o "$SOAK_WORK/clockwait_shim.so" "$here/clockwait_shim.c"
  echo "soak: station time runs $rate times faster than the machine's"
  # One faketime parent: every process below shares its start and rate.
  LD_PRELOAD=$SOAK_WORK/clockwait_shim.so faketime -m -f "+0 x$rate" bash "$here/soak_station.sh" || status=$?
fi
exit "$status"
