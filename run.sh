#!/usr/bin/env bash
# Installs what the station needs, builds it and runs it.
#
# With no database account stored yet ($TORLAX_HOME/data.kfg) it starts a
# private MariaDB under run/ and stores the demo account; with no serial ports
# configured ($TORLAX_PORT_DIR empty) it starts simulated line hosts there
# and registers their lines and loggers in a database that has no lines yet
# (build-run/bin/demoseed). The first start asks for the password of the
# built-in account root (or takes $TORLAX_ROOT_PASSWORD); log in as root.
#   ./run.sh              the desktop station
#   ./run.sh --headless   the station as a service, logging to the terminal
# Both serve the web view on port $TORLAX_DEMO_WEB_VIEW_PORT (default 8090).
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DTORLAX_BUILD_TESTS=OFF -DTORLAX_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j "$(nproc)"

export TORLAX_HOME=${TORLAX_HOME:-$root/run/home}
export TORLAX_PORT_DIR=${TORLAX_PORT_DIR:-$TORLAX_HOME/ports}
mkdir -p "$TORLAX_HOME" "$TORLAX_PORT_DIR"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${private_db:-}" ]; then tests/fixtures/mariadb.sh stop "$private_db"; fi
}
trap cleanup EXIT

# A private database server unless an account for a real one is stored.
if [ ! -f "$TORLAX_HOME/data.kfg" ] || [ -f "$TORLAX_HOME/.private-db" ]; then
  private_db=$root/run/mariadb
  tests/fixtures/mariadb.sh start "$private_db" torlax demo-torlax >/dev/null
  export MYSQL_UNIX_PORT=$private_db/mysqld.sock
  touch "$TORLAX_HOME/.private-db"
  if [ ! -f "$TORLAX_HOME/data.kfg" ] && [ -x build-run/bin/TORLAX ]; then
    printf 'torlax\ndemo-torlax\n' | build-run/bin/TORLAX --store-credentials
  fi
fi

# The demo's cloud server and web service (control sockets beside the
# hosts'; see build-run/bin/cloudsim --help and websim --help), with the
# private database only.
cloud_port=${TORLAX_DEMO_CLOUD_PORT:-10086}
web_port=${TORLAX_DEMO_WEB_PORT:-18080}
if [ -n "${private_db:-}" ] && [ -x build-run/bin/cloudsim ] && [ -x build-run/bin/websim ]; then
  build-run/bin/cloudsim --port "$cloud_port" --control "$TORLAX_HOME/cloudsim.sock" \
    >"$TORLAX_HOME/cloudsim.log" 2>&1 &
  pids+=($!)
  build-run/bin/websim --port "$web_port" --config tools/websim/demo.conf --control "$TORLAX_HOME/websim.sock" \
    >"$TORLAX_HOME/websim.log" 2>&1 &
  pids+=($!)
fi

# Simulated line hosts when no real ports are configured. Links left behind
# by simulators that did not end cleanly point nowhere; they do not count.
find "$TORLAX_PORT_DIR" -maxdepth 1 -name 'COM*' -xtype l -delete 2>/dev/null || true
if [ -x build-run/bin/hostsim ] && [ -z "$(ls -A "$TORLAX_PORT_DIR" 2>/dev/null)" ]; then
  confs=()
  for conf in tools/hostsim/demo-line*.conf; do
    [ -f "$conf" ] || continue
    build-run/bin/hostsim --port-dir "$TORLAX_PORT_DIR" --config "$conf" \
      --control "$TORLAX_HOME/hostsim-$(basename "$conf" .conf).sock" >/dev/null &
    pids+=($!)
    confs+=("$conf")
  done
  # Each host links its pty as COM<n> once it serves.
  for _ in $(seq 100); do
    [ "$(find "$TORLAX_PORT_DIR" -maxdepth 1 -name 'COM*' | wc -l)" -ge ${#confs[@]} ] && break
    sleep 0.1
  done
  # A fresh private demo database knows no lines: register the simulated ones (a
  # database with lines of its own is left alone).
  if [ -n "${private_db:-}" ] && [ ${#confs[@]} -gt 0 ] && [ -x build-run/bin/demoseed ] && [ -f "$TORLAX_HOME/data.kfg" ]; then
    build-run/bin/demoseed --web-service "$web_port" tools/websim/demo.conf --cloud "$cloud_port" "${confs[@]}" || true
  fi
fi

# The web view on the demo's port (section "Web" of ClemvorR.INI); other
# keys of that section, and the rest of the file, are kept.
web_view_port=${TORLAX_DEMO_WEB_VIEW_PORT:-8090}
ini=$TORLAX_HOME/ClemvorR.INI
touch "$ini"
awk -v port="$web_view_port" '
  function emit() { print "Enabled=1"; print "Port=" port; done = 1 }
  /^\[/ { inweb = (tolower($0) ~ /^\[web\][ \t\r]*$/); print; if (inweb) emit(); next }
  inweb && tolower($0) ~ /^(enabled|port)[ \t]*=/ { next }
  { print }
  END { if (!done) { print "[Web]"; emit() } }' "$ini" >"$ini.tmp" && mv "$ini.tmp" "$ini"
echo "run.sh: the web view: http://localhost:$web_view_port/ (sign in as on the desktop; /metrics from this machine)" >&2

if [ ! -x build-run/bin/TORLAX ]; then
  echo "run.sh: the TORLAX program is not built yet" >&2
  exit 1
fi
# The desktop station needs a display; on a machine without one the same
# station runs as a service instead of failing to open its window.
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display here; running the station headless (Ctrl-C ends it)" >&2
  set -- --headless
fi
build-run/bin/TORLAX "$@"
