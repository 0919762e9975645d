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
    "-rwxr-xr-x usr/bin/torlax-central" \
    "-rw-r--r-- usr/share/man/man1/torlax-central.1.gz" \
    "-rw-r--r-- usr/share/doc/torlax/examples/torlax-site.cnf.example" \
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
  check "shellcheck the helpers" shellcheck "$src/packaging/torlax-backup" "$src/packaging/torlax-ports" "$src/packaging/torlax-central" "$src/packaging/torlax.in"
else
  echo "skip - shellcheck is not installed"
fi
check "purge never touches the database" bash -c "! grep -qi 'drop database\|mariadb\|mysql' '$work/control/postrm'"
check "the service is not enabled on install" bash -c "! grep -v '^ *#' '$work/control/postinst' | grep -Eq '(systemctl|deb-systemd-helper)[^#]* (enable|reenable)'"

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

# Port numbers and arguments: ARGS | exit status | the link made (or "-").
adapter=usb-Test_Adapter_0001-if00-port0
while IFS='|' read -r args want made; do
  rm -f "$ports"/COM*
  # shellcheck disable=SC2086  # ARGS are words
  "$tp" $args >"$work/tp.out" 2>"$work/tp.err"; got=$?
  if [ "$made" = - ]; then
    effect=$(ls "$ports" | tr '\n' ' ')
    check "torlax-ports $args: exit $want (got $got), no link (found: ${effect:-none})" test "$got" -eq "$want" -a -z "$effect"
  else
    check "torlax-ports $args: exit $want (got $got), $made made" \
      bash -c "[ $got -eq $want ] && [ \"\$(readlink '$ports/$made')\" = '$byid/$adapter' ] && [ \$(ls '$ports' | wc -l) -eq 1 ]"
  fi
done <<EOF_CASES
link 3 $adapter|0|COM3
link 03 $adapter|0|COM3
link 0019 $adapter|0|COM19
link COM7 $adapter|0|COM7
link com07 $adapter|0|COM7
link 20 $adapter|2|-
link 0 $adapter|2|-
link 00 $adapter|2|-
link -1 $adapter|2|-
link 3x $adapter|2|-
link COM $adapter|2|-
link 100000000000000000003 $adapter|2|-
link 3 not-an-adapter|1|-
link 3|2|-
frobnicate|2|-
EOF_CASES
check "torlax-ports --help exits 0 and prints the usage" bash -c "'$tp' --help | grep -q 'torlax-ports link N DEVICE'"
check "torlax-ports -h exits 0" "$tp" -h
check "torlax-ports without arguments exits 2" bash -c "'$tp' >/dev/null 2>&1; [ \$? -eq 2 ]"
check "torlax-ports unlink 003 removes COM3" bash -c "'$tp' link 3 $adapter >/dev/null && '$tp' unlink 003 && [ ! -e '$ports/COM3' ] && [ ! -L '$ports/COM3' ]"

# Links already there are replaced or refused, never followed; a folder
# reached through a link, or owned by someone else, is refused.
outside=$work/outside; mkdir -p "$outside/dir"; echo keep >"$outside/dir/keep"; echo secret >"$outside/secret"
snapshot() { (cd "$outside" && find . -printf '%p %y %U:%G %m %s %l\n' | sort; cat secret dir/keep) ; }
snapshot >"$work/outside.before"
unchanged() { snapshot | cmp -s - "$work/outside.before"; }
ln -s "$outside/dir" "$ports/COM5"
check "a link to a folder is replaced, not followed" bash -c "'$tp' link 5 $adapter >/dev/null && [ \"\$(readlink '$ports/COM5')\" = '$byid/$adapter' ]"
check "... and nothing was made in that folder" unchanged
ln -sfn "$outside/secret" "$ports/COM6"
check "unlink removes a link to a file, not the file" bash -c "'$tp' unlink 6 && [ ! -L '$ports/COM6' ]"
check "... and the file is unchanged" unchanged
echo data >"$ports/COM8"
check "a plain file COM8 is refused and left" bash -c "! '$tp' link 8 $adapter 2>/dev/null && [ \"\$(cat '$ports/COM8')\" = data ]"
check "unlink refuses a plain file" bash -c "! '$tp' unlink 8 2>/dev/null && [ -f '$ports/COM8' ]"
ln -s "$outside/dir" "$work/portlink"
check "a port folder that is a link is refused for link" bash -c "! TORLAX_PORT_DIR='$work/portlink' '$tp' link 3 $adapter 2>'$work/tp.err' && grep -q 'symbolic link' '$work/tp.err'"
check "... and for unlink" bash -c "! TORLAX_PORT_DIR='$work/portlink' '$tp' unlink 3 2>/dev/null"
check "... and nothing changed behind it" unchanged
if [ "$(id -u)" -eq 0 ] && getent passwd nobody >/dev/null; then
  foreign=$work/foreign-ports; mkdir -p "$foreign"; chown nobody "$foreign"
  check "a port folder of another account is refused" bash -c "! TORLAX_PORT_DIR='$foreign' '$tp' link 3 $adapter 2>'$work/tp.err' && grep -q 'not to root or torlax' '$work/tp.err' && [ -z \"\$(ls '$foreign')\" ]"
  # The same folder when that account is the station's.
  sed 's/^account=torlax$/account=nobody/' "$tp" >"$work/torlax-ports-nobody"; chmod +x "$work/torlax-ports-nobody"
  check "a port folder of the station account is accepted" bash -c "TORLAX_PORT_DIR='$foreign' '$work/torlax-ports-nobody' link 3 $adapter >/dev/null && [ -L '$foreign/COM3' ]"
else
  echo "skip - the port folder owner cases need root"
fi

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
  for u in torlax.service torlax-backup.service; do
    if systemd-analyze security --offline=yes "$work/units/$u" >"$work/security-$u.txt" 2>&1; then
      score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security-$u.txt")
      echo "# systemd-analyze security $u: ${score:-?}"
      check "$u scores at most 3.0 in systemd-analyze security (got ${score:-none})" \
        awk -v s="${score:-99}" 'BEGIN { exit !(s <= 3.0) }'
    else
      cat "$work/security-$u.txt"; fail "systemd-analyze security --offline reads $u"
    fi
  done
  for u in torlax.service torlax-backup.service; do
    for line in 'CapabilityBoundingSet=' 'SystemCallFilter=@system-service' 'ProtectProc=invisible'; do
      check "$u has $line" grep -qx "$line" "$work/units/$u"
    done
    check "$u allows no packet sockets" bash -c "grep -q '^RestrictAddressFamilies=' '$work/units/$u' && ! grep -q 'AF_PACKET' '$work/units/$u'"
  done
else
  echo "skip - systemd-analyze is not installed here"
fi

# ---- maintainer scripts against the scratch root ----
# dpkg --root sets DPKG_ROOT; the scripts then act on $root/var/lib/torlax and
# the units' state under $root. The account steps would act on this machine:
# adduser, addgroup and deluser are replaced by stand-ins that record their
# calls, and the scripts take the existing account nobody:nogroup for torlax.
if [ "$(id -u)" -eq 0 ] && getent passwd nobody >/dev/null && getent group nogroup >/dev/null; then
  ms=$work/maint; mkdir -p "$ms/bin"
  for t in adduser addgroup deluser; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/accounts.log"\n' "$t" "$ms" >"$ms/bin/$t"; chmod +x "$ms/bin/$t"
  done
  : >"$ms/accounts.log"
  sed -e 's/^user=torlax$/user=nobody/' -e 's/^group=torlax$/group=nogroup/' "$work/control/postinst" >"$ms/postinst"
  check "the postinst names its account in one place" bash -c "grep -qx 'user=nobody' '$ms/postinst' && grep -qx 'group=nogroup' '$ms/postinst'"
  maint() {  # maint SCRIPT ARGS...: exit status; standard error in $ms/err
    local script=$1; shift
    env PATH="$ms/bin:$PATH" DPKG_ROOT="$root" DPKG_MAINTSCRIPT_PACKAGE=torlax DPKG_MAINTSCRIPT_NAME="${script##*/}" \
      timeout 60 sh "$script" "$@" 2>"$ms/err"
  }
  st=$root/var/lib/torlax
  rm -rf "$st"; mkdir -p "$root/var/lib"
  check "postinst configure on a fresh root exits 0" maint "$ms/postinst" configure
  check "it made the station directory and its folders for the account, mode 0750" bash -c \
    "for d in '$st' '$st/ports' '$st/backup'; do [ \"\$(stat -c '%U:%G %a' \"\$d\")\" = 'nobody:nogroup 750' ] || exit 1; done"
  check "it enabled nothing" bash -c "[ -z \"\$(find '$root/etc/systemd' -type l 2>/dev/null)\" ]"
  check "it recorded the units' enable links for purge" \
    test -f "$root/var/lib/systemd/deb-systemd-helper-enabled/torlax.service.dsh-also"
  echo old >"$st/data.kfg"; chmod 0644 "$st/data.kfg"
  maint "$ms/postinst" configure 0.1; code=$?
  check "an upgrade (exit $code) gives a regular data.kfg to the account, mode 0600" \
    bash -c "[ $code -eq 0 ] && [ \"\$(stat -c '%U:%G %a' '$st/data.kfg')\" = 'nobody:nogroup 600' ]"

  # Planted by the account: data.kfg a link to a root file, then a hard link
  # to one, then a FIFO; ports a link to a folder; backup a dangling link.
  secret2=$outside/secret2; echo other >"$secret2"
  snapshot >"$work/outside.before"
  rm -rf "$st/ports" "$st/backup" "$st/data.kfg"
  ln -s "$outside/dir" "$st/ports"
  ln -s "$outside/newdir" "$st/backup"
  for plant in "symlink:ln -s $outside/secret $st/data.kfg" "hard link:ln $secret2 $st/data.kfg" "FIFO:mkfifo $st/data.kfg"; do
    what=${plant%%:*}
    rm -f "$st/data.kfg"; ${plant#*:}
    maint "$ms/postinst" configure 0.1; code=$?
    check "postinst with data.kfg a $what exits 0 (got $code)" test "$code" -eq 0
    check "... warns that it left data.kfg alone" grep -q "data.kfg.*left alone" "$ms/err"
    check "... and changed nothing behind it" unchanged
  done
  check "postinst left the linked ports and backup alone" bash -c \
    "grep -q 'ports is a symbolic link; left alone' '$ms/err' && grep -q 'backup is a symbolic link; left alone' '$ms/err' && [ ! -e '$outside/newdir' ] && [ -L '$st/ports' ]"

  # Purge after the operator enabled the service and the timer.
  if systemctl --root="$root" enable torlax.service torlax-backup.timer >"$ms/enable.txt" 2>&1; then
    wants=$root/etc/systemd/system
    check "systemctl made the enable links" test -L "$wants/multi-user.target.wants/torlax.service" -a -L "$wants/timers.target.wants/torlax-backup.timer"
    # dpkg has removed the package's files before it purges.
    rm -f "$root"/lib/systemd/system/torlax*
    check "postrm purge exits 0" maint "$work/control/postrm" purge
    check "purge removed the enable links" test ! -L "$wants/multi-user.target.wants/torlax.service" -a ! -L "$wants/timers.target.wants/torlax-backup.timer"
    check "purge removed the station directory" test ! -e "$st" -a ! -L "$st"
    check "purge kept the system user (no deluser)" bash -c "! grep -q '^deluser' '$ms/accounts.log'"
    check "purge changed nothing behind the links in the station directory" unchanged
  else
    cat "$ms/enable.txt"; fail "systemctl --root enables the units in the scratch root"
  fi
else
  echo "skip - the maintainer scripts need root and the accounts nobody/nogroup"
fi

echo "$failures failed"
[ $failures -eq 0 ]
