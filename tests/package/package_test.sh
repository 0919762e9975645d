#!/usr/bin/env bash
# Builds the Debian packages from the build tree and checks them as an
# installer would meet them. Each check prints "ok -" or "FAIL -"; the test
# fails when any check failed.
set -uo pipefail

work=${TORLAX_TEST_WORK:?}
build=${TORLAX_BUILD_DIR:?}
bin=${TORLAX_BIN_DIR:?}
src=${TORLAX_SOURCE_DIR:?}
rm -rf "$work"; mkdir -p "$work"
failures=0
ok() { echo "ok - $*"; }
fail() { echo "FAIL - $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then ok "$what"; else fail "$what"; fi; }

# ---- build ----
if ! cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; fail "cpack builds the packages"; exit 1
fi
deb=$(ls "$work"/deb/torlax_*_amd64.deb 2>/dev/null | head -n1)
tools_deb=$(ls "$work"/deb/torlax-tools_*_amd64.deb 2>/dev/null | head -n1)
check "the station package exists" test -f "$deb"
check "the tools package exists" test -f "$tools_deb"
[ -f "$deb" ] || exit 1

# ---- lintian: no errors ----
if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" "$tools_deb" >"$work/lintian.txt" 2>&1
  cat "$work/lintian.txt"
  check "lintian reports no errors" bash -c "! grep -q '^E:' '$work/lintian.txt'"
else
  echo "skip - lintian is not installed"
fi

# ---- contents and modes ----
dpkg-deb --contents "$deb" >"$work/contents.txt"
dpkg-deb --contents "$tools_deb" >"$work/tools-contents.txt"
has() {  # has MODE PATH [listing]
  awk -v m="$1" -v p="./${2#/}" '$1 == m && $6 == p { found = 1 } END { exit !found }' "${3:-$work/contents.txt}"
}
for entry in \
    "-rwxr-xr-x usr/lib/torlax/TORLAX" \
    "-rw-r--r-- usr/lib/torlax/libloggerbus.so" \
    "-rw-r--r-- usr/lib/torlax/libQuboDll.so" \
    "-rwxr-xr-x usr/lib/torlax/torlax-backup" \
    "-rw-r--r-- usr/lib/torlax/alarm.wav" \
    "-rwxr-xr-x usr/bin/torlax" \
    "-rwxr-xr-x usr/bin/torlax-ports" \
    "-rw-r--r-- lib/systemd/system/torlax.service" \
    "-rw-r--r-- lib/systemd/system/torlax-backup.service" \
    "-rw-r--r-- lib/systemd/system/torlax-backup.timer" \
    "-rw-r--r-- usr/share/applications/torlax.desktop" \
    "-rw-r--r-- usr/share/icons/hicolor/scalable/apps/torlax.svg" \
    "-rw-r--r-- usr/share/icons/hicolor/48x48/apps/torlax.png" \
    "-rw-r--r-- usr/share/doc/torlax/copyright" \
    "-rw-r--r-- usr/share/doc/torlax/changelog.gz" \
    "-rw-r--r-- usr/share/doc/torlax/operator-guide.md" \
    "-rw-r--r-- usr/share/doc/torlax/operator-guide.en.md" \
    "-rw-r--r-- usr/share/man/man1/torlax.1.gz"; do
  check "station package holds $entry" has ${entry}
done
check "the simulators are not in the station package" bash -c "! grep -q 'hostsim' '$work/contents.txt'"
check "the tools package holds hostsim" has -rwxr-xr-x usr/lib/torlax/tools/hostsim "$work/tools-contents.txt"
dpkg-deb -f "$deb" Depends >"$work/depends.txt"
check "depends on the PDF font" grep -q 'fonts-wqy-zenhei' "$work/depends.txt"
check "depends on Qt's translations" grep -q 'qt6-translations-l10n' "$work/depends.txt"
check "depends on Qt from the library scan" grep -q 'libqt6core6' "$work/depends.txt"
check "recommends the database server" bash -c "dpkg-deb -f '$deb' Recommends | grep -q mariadb-server"

# ---- maintainer scripts and helpers ----
dpkg-deb -e "$deb" "$work/control"
if command -v shellcheck >/dev/null; then
  for s in postinst prerm postrm; do
    check "shellcheck $s" shellcheck "$work/control/$s"
  done
  check "shellcheck the helpers" shellcheck "$src/packaging/torlax-backup" "$src/packaging/torlax-ports" "$src/packaging/torlax.in"
else
  echo "skip - shellcheck is not installed"
fi
check "purge removes the station directory only" bash -c "grep -q 'rm -rf /var/lib/torlax' '$work/control/postrm' && ! grep -qi 'drop database\|mariadb\|mysql' '$work/control/postrm'"
check "the service is not enabled on install" bash -c "! grep -q 'enable' '$work/control/postinst'"

# ---- unpacked into a scratch root, run from there ----
root=$work/root
dpkg -x "$deb" "$root"
prog=$root/usr/lib/torlax/TORLAX
check "the installed program says its version" bash -c "'$prog' --version | grep -q '^TORLAX '"
check "the launcher's default station directory is /var/lib/torlax" grep -q 'TORLAX_HOME:-/var/lib/torlax' "$root/usr/bin/torlax"
# The launcher with its program path pointed into the scratch root.
sed "s#/usr/lib/torlax/TORLAX#$prog#" "$root/usr/bin/torlax" >"$work/torlax"; chmod +x "$work/torlax"
check "the launcher runs the program" bash -c "'$work/torlax' --version | grep -q '^TORLAX '"

home=$work/home; ports=$home/ports
mkdir -p "$ports"
export TORLAX_HOME=$home TORLAX_PORT_DIR=$ports
mariadb=(mariadb --socket="$MYSQL_UNIX_PORT" -u"$TORLAX_TEST_DB_USER" -p"$TORLAX_TEST_DB_PASSWORD")
"${mariadb[@]}" -e "drop database if exists \`$TORLAX_DB_NAME\`" || fail "reset the test database"
check "store the account with the installed program" bash -c "printf '%s\n%s\n' '$TORLAX_TEST_DB_USER' '$TORLAX_TEST_DB_PASSWORD' | '$work/torlax' --store-credentials"

"$bin/hostsim" --port-dir "$ports" --config "$src/tools/hostsim/demo-line1.conf" --control "$work/hostsim.sock" \
  >"$work/hostsim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$ports/COM1" ] && break; sleep 0.1; done
check "the simulated line is linked" test -e "$ports/COM1"
check "register the simulated line" "$bin/demoseed" "$src/tools/hostsim/demo-line1.conf"
# Registered just now, nothing would be due for the line's record interval:
# make the last record ten minutes old.
"${mariadb[@]}" -e "update \`$TORLAX_DB_NAME\`.Clemvordevicetable set DownLastTime = now() - interval 10 minute" ||
  fail "age the last record times"

"$work/torlax" --headless 2>"$work/headless.log" &
station=$!
stored=0
for _ in $(seq 60); do
  stored=$("${mariadb[@]}" -N -e "select count(*) from \`$TORLAX_DB_NAME\`.Clemvordatatable_1001" 2>/dev/null || echo 0)
  [ "${stored:-0}" -gt 0 ] && break
  sleep 1
done
check "the installed station stores records (table 1001 has $stored)" test "${stored:-0}" -gt 0
check "the device libraries were bound from the install layout" bash -c "! grep -q '设备通讯库' '$work/headless.log'"
kill -TERM "$station"
wait "$station"; code=$?
check "SIGTERM ends the installed station with exit 0 (got $code)" test "$code" -eq 0
kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null
[ $failures -eq 0 ] || { echo "--- headless log"; tail -n 30 "$work/headless.log"; }

# ---- torlax-ports and torlax-backup ----
byid=$work/by-id; mkdir -p "$byid"; ln -s /dev/null "$byid/usb-Test_Adapter_0001-if00-port0"
export TORLAX_BY_ID_DIR=$byid
tp=$root/usr/bin/torlax-ports
check "torlax-ports links a by-id name as COM3" bash -c "'$tp' link 3 usb-Test_Adapter_0001-if00-port0 && [ \"\$(readlink '$ports/COM3')\" = '$byid/usb-Test_Adapter_0001-if00-port0' ]"
check "torlax-ports lists the link" bash -c "'$tp' list | grep -q 'COM3 -> $byid/usb-Test_Adapter_0001-if00-port0 (ok)'"
check "torlax-ports refuses port 20" bash -c "! '$tp' link 20 /dev/null 2>/dev/null"
check "torlax-ports unlinks COM3" bash -c "'$tp' unlink 3 && [ ! -e '$ports/COM3' ]"

bdir=$work/backup; mkdir -p "$bdir"
for old in 20260101-000000 20260102-000000 20260103-000000; do echo old >"$bdir/torlax-$old.morva"; done
printf '#!/bin/sh\n[ "$1" = --backup ] && echo dump >"$2"\n' >"$work/fake-torlax"; chmod +x "$work/fake-torlax"
check "torlax-backup writes a backup and keeps the newest two" bash -c "TORLAX_PROGRAM='$work/fake-torlax' TORLAX_BACKUP_KEEP=2 '$root/usr/lib/torlax/torlax-backup' '$bdir' && [ \$(ls '$bdir' | wc -l) -eq 2 ] && [ -f '$bdir/torlax-20260103-000000.morva' ] && [ ! -f '$bdir/torlax-20260101-000000.morva' ]"
printf '#!/bin/sh\nexit 1\n' >"$work/failing-torlax"; chmod +x "$work/failing-torlax"
check "a failed backup exits non-zero and leaves no file" bash -c "n=\$(ls '$bdir' | wc -l); ! TORLAX_PROGRAM='$work/failing-torlax' '$root/usr/lib/torlax/torlax-backup' '$bdir' 2>/dev/null && [ \$(ls '$bdir' | wc -l) -eq \$n ]"

# ---- systemd units ----
if command -v systemd-analyze >/dev/null; then
  # The units name /usr/bin/torlax and /usr/lib/torlax/torlax-backup; here
  # those are in the scratch root.
  mkdir -p "$work/units"
  for u in torlax.service torlax-backup.service torlax-backup.timer; do
    sed -e "s#/usr/bin/torlax#$root/usr/bin/torlax#" -e "s#/usr/lib/torlax/#$root/usr/lib/torlax/#" \
      "$root/lib/systemd/system/$u" >"$work/units/$u"
  done
  systemd-analyze verify "$work/units/torlax.service" "$work/units/torlax-backup.service" \
    "$work/units/torlax-backup.timer" >"$work/verify.txt" 2>&1
  code=$?
  cat "$work/verify.txt"
  check "systemd-analyze verify accepts the units" test "$code" -eq 0
else
  echo "skip - systemd-analyze is not installed here"
fi

echo "$failures failed"
[ $failures -eq 0 ]
