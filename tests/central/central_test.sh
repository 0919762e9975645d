#!/usr/bin/env bash
# pass and fail always succeed, so "check && pass || fail" is sound here.
# shellcheck disable=SC2015
# torlax-central with two sites and a central server, all real MariaDB servers
# of our own on free loopback ports: bad input refused, a password with every
# punctuation character carried, the clear errors, rows arriving equal, the
# rewrite surviving a central restart, both sides' outages caught up, a
# site's restore, and remove-site keeping the rows.
set -uo pipefail

src=${TORLAX_SOURCE_DIR:?}
work=${TORLAX_TEST_WORK:?}
fixture=$src/tests/fixtures/mariadb_repl.sh
central_cmd=$src/packaging/torlax-central
failures=0

rm -rf "$work"
mkdir -p "$work"
cleanup() { for d in central site1 site2; do "$fixture" stop "$work/$d" 2>/dev/null; done; }
trap cleanup EXIT

pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

p_central=$(free_port); p1=$(free_port); p2=$(free_port); p_dead=$(free_port)
"$fixture" start "$work/central" "$p_central" 1 >/dev/null || exit 1
"$fixture" start "$work/site1" "$p1" 11 >/dev/null || exit 1
"$fixture" start "$work/site2" "$p2" 12 >/dev/null || exit 1

export MYSQL_HOME=$work/central
at() { local d=$1; shift; mariadb --defaults-file="$work/$d/my.cnf" --batch --skip-column-names "$@"; }
central() { "$central_cmd" "$@"; }

# A password with every ASCII punctuation character, a space and a backslash.
pw1='p !"#$%&'"'"'()*+,-./:;<=>?@[\]^_`{|}~'
sql_quote() { local s=${1//\\/\\\\}; printf "'%s'" "${s//\'/\'\'}"; }
for s in site1 site2; do
  pw=$pw1; [ "$s" = site2 ] && pw=plain-secret-2
  at "$s" <<SQL || exit 1
CREATE USER repl@'127.0.0.1' IDENTIFIED BY $(sql_quote "$pw");
GRANT REPLICATION SLAVE, REPLICA MONITOR ON *.* TO repl@'127.0.0.1';
CREATE DATABASE ClemvorDatabase DEFAULT CHARACTER SET utf8mb4;
USE ClemvorDatabase;
CREATE TABLE record_1 (logtime DATETIME NOT NULL, ch TINYINT NOT NULL, value DOUBLE, alarm TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (logtime, ch));
INSERT INTO record_1 VALUES ('2026-12-01 00:00:00', 1, 4.5, 0), ('2026-12-01 00:01:00', 1, 4.6, 0);
SQL
done

# Waits (up to 60 s) until the central copy of site $1's table $2 equals it.
same() {
  local site=$1 table=$2 a b
  a=$(at "$site" -e "SELECT * FROM ClemvorDatabase.$table ORDER BY 1, 2" 2>&1)
  b=$(at central -e "SELECT * FROM site_$site.$table ORDER BY 1, 2" 2>&1)
  [ -n "$a" ] && [ "$a" = "$b" ]
}
wait_same() {
  for _ in $(seq 1 240); do same "$1" "$2" && return 0; sleep 0.25; done
  return 1
}
# Runs torlax-central, expects failure with $1 in its message.
refused() {
  local want=$1 out; shift
  if out=$("$@" 2>&1); then fail "accepted: $* ($out)"; return; fi
  case $out in *"$want"*) pass "refused: $want" ;; *) fail "wrong message for $*: $out" ;; esac
}

# Bad input: refused before anything reaches the server.
while IFS='|' read -r name host port user want; do
  echo x | refused "$want" central add-site "$name" "$host" "$port" "$user"
done <<'CASES'
a b|127.0.0.1|3306|repl|site name
a'b|127.0.0.1|3306|repl|site name
x`;drop|127.0.0.1|3306|repl|site name
Upper|127.0.0.1|3306|repl|site name
|127.0.0.1|3306|repl|site name
abcdefghijklmnopqrstuvwxyz0123456789|127.0.0.1|3306|repl|site name
ok|127.0.0.1;x|3306|repl|host
ok|127.0.0.1|0|repl|port
ok|127.0.0.1|70000|repl|port
ok|127.0.0.1|33a|repl|port
ok|127.0.0.1|3306|re'pl|user
CASES
printf '' | refused "no replication password" central add-site ok 127.0.0.1 "$p1" repl
refused "CA file" central --ssl-ca "$work/nonesuch.pem" add-site ok 127.0.0.1 "$p1" repl </dev/null
[ -z "$(at central -e 'SHOW ALL SLAVES STATUS')" ] && pass "no connection made by bad input" ||
  fail "bad input left a connection"

# An account without replication rights on the central server.
at central -e "CREATE USER weak@localhost IDENTIFIED BY 'weak-pw'" || exit 1
mkdir -p "$work/weak"
printf '[client]\nsocket=%s\nuser=weak\npassword=weak-pw\n' "$work/central/mysqld.sock" >"$work/weak/my.cnf"
echo x | MYSQL_HOME=$work/weak refused "may not manage replication" central add-site s1 127.0.0.1 "$p1" repl

# The errors the site gives: nobody listening, a wrong password.
echo x | refused "cannot be reached" central add-site site1 127.0.0.1 "$p_dead" repl
echo wrong-password | refused "wrong user or password" central add-site site1 127.0.0.1 "$p1" repl
[ -z "$(at central -e 'SHOW ALL SLAVES STATUS')" ] && pass "failed adds left no connection" ||
  fail "a failed add left a connection"
options=$work/central/my.cnf.d/torlax-central.cnf
[ -f "$options" ] && ! grep -q '^site1\.' "$options" && pass "failed adds left no lines in the option file" ||
  fail "a failed add left lines: $(cat "$options" 2>&1)"

# The real ones; the punctuation password carried intact.
if printf '%s\n' "$pw1" | central add-site site1 127.0.0.1 "$p1" repl; then pass "site1 added"; else fail "site1 add"; fi
if echo plain-secret-2 | central add-site site2 127.0.0.1 "$p2" repl; then pass "site2 added"; else fail "site2 add"; fi
echo x | refused "already" central add-site site1 127.0.0.1 "$p1" repl
echo plain-secret-2 | refused "another name" central add-site other 127.0.0.1 "$p2" repl
! grep -q '^other\.' "$options" && grep -q '^site1\.replicate_rewrite_db=' "$options" &&
  grep -q '^site2\.replicate_rewrite_db=' "$options" && pass "a refused add took its lines out again, the others kept" ||
  fail "option file after a refused add: $(cat "$options")"

# A full disk under the option file: add-site stops before the central
# server has a connection without its rewrite, and the file is the old one,
# whole, with no temporary file beside it.
full=$work/full
mkdir -p "$full/my.cnf.d"
if mount -t tmpfs -o size=16k,mode=0755 tmpfs "$full/my.cnf.d" 2>/dev/null; then
  cp "$options" "$full/my.cnf.d/torlax-central.cnf"
  printf '[client]\nsocket=%s\nuser=root\n' "$work/central/mysqld.sock" >"$full/my.cnf"
  dd if=/dev/zero of="$full/my.cnf.d/filler" bs=512 2>/dev/null
  echo plain-secret-2 | MYSQL_HOME=$full refused "cannot write" central add-site site3 127.0.0.1 "$p_dead" repl
  at central -e 'SHOW ALL SLAVES STATUS' | cut -f1 | grep -qx site3 && fail "a connection without its options" ||
    pass "full disk: no connection made"
  cmp -s "$options" "$full/my.cnf.d/torlax-central.cnf" && pass "full disk: the option file is the old one, whole" ||
    fail "full disk: the option file changed: $(cat "$full/my.cnf.d/torlax-central.cnf")"
  compgen -G "$full/my.cnf.d/.torlax-central*" >/dev/null && fail "full disk: a temporary file left" ||
    pass "full disk: no temporary file left"
  umount "$full/my.cnf.d"
else
  echo "skip: no small tmpfs here (needs root); the full-disk case not run"
fi
if grep -rqF -- "$pw1" "$work/central/my.cnf.d" "$work/central/error.log"; then fail "password in a file"; else pass "password in no option file or log"; fi
wait_same site1 record_1 && pass "site1 rows arrive equal" || fail "site1 rows differ"
wait_same site2 record_1 && pass "site2 rows arrive equal" || fail "site2 rows differ"
st=$(central status)
echo "$st"
[ "$(printf '%s\n' "$st" | awk -F '\t' '$2 == "running" && $3 == "0" && $4 == "-"' | wc -l)" = 2 ] &&
  pass "status: two sites running, 0 s behind, no error" || fail "status: $st"

# The station's statements in row format: a new record table, the index
# upgrade of an older one, acknowledgements (updates), all unqualified in the
# station's database.
at site1 <<'SQL'
USE ClemvorDatabase;
CREATE TABLE IF NOT EXISTS record_2 (logtime DATETIME NOT NULL, ch TINYINT NOT NULL, value DOUBLE, alarm TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (logtime, ch));
INSERT INTO record_2 VALUES ('2026-12-01 00:00:00', 2, -18.25, 1);
ALTER TABLE record_1 ADD INDEX alarm_index (alarm, logtime);
UPDATE record_2 SET alarm = 2 WHERE ch = 2;
INSERT INTO record_1 VALUES ('2026-12-01 00:02:00', 1, 4.7, 1);
SQL
wait_same site1 record_2 && wait_same site1 record_1 && pass "new table, index upgrade and updates arrive" ||
  fail "station statements did not arrive equal"
[ "$(at central -e "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA='site_site1' AND INDEX_NAME='alarm_index'")" -gt 0 ] &&
  pass "index upgrade applied at the central copy" || fail "index upgrade missing at the central copy"

# The central server down while the sites record; after its restart the
# rewrite still holds (from the option file) and every row arrives once.
"$fixture" stop "$work/central"
for i in 3 4 5 6; do
  at site1 -e "INSERT INTO ClemvorDatabase.record_1 VALUES ('2026-12-01 00:0$i:00', 1, 5.$i, 0)"
  at site2 -e "INSERT INTO ClemvorDatabase.record_1 VALUES ('2026-12-01 00:0$i:00', 1, 6.$i, 0)"
done
"$fixture" start "$work/central" "$p_central" 1 >/dev/null || exit 1
[ "$(at central -e 'SELECT @@site1.replicate_rewrite_db')" = "clemvordatabase->site_site1" ] &&
  pass "rewrite set again from the option file at start" || fail "rewrite lost over a restart"
filters=$(at central -e 'SELECT @@site1.replicate_ignore_db, @@site1.replicate_wild_ignore_table')
[ "$filters" = "$(printf 'clemvordatabase,clemvordatabase_restore,clemvordatabase_replaced\tmysql.%%,clemvordatabase\\\\_restore.%%,clemvordatabase\\\\_replaced.%%')" ] &&
  pass "filters set again from the option file at start" || fail "filters after a restart: $filters"
wait_same site1 record_1 && wait_same site2 record_1 && pass "central outage caught up, no row missing or twice" ||
  fail "central outage not caught up"
[ -z "$(at central -e "SHOW DATABASES LIKE 'clemvordatabase%'")" ] &&
  pass "no site database or table outside site_NAME (the sites' CREATE DATABASE not applied)" ||
  fail "site databases outside site_NAME: $(at central -e "SHOW DATABASES")"

# A site down: the central retries, status says so, then catches up.
"$fixture" stop "$work/site2"
for _ in $(seq 1 120); do
  central status | awk -F '\t' '$1 == "site2" && $2 != "running"' | grep -q . && break
  sleep 0.5
done
central status | awk -F '\t' '$1 == "site2" && $2 != "running" && $4 != "-"' | grep -q . &&
  pass "status shows site2 down with its error" || fail "status while site2 down: $(central status)"
"$fixture" start "$work/site2" "$p2" 12 >/dev/null || exit 1
at site2 -e "INSERT INTO ClemvorDatabase.record_1 VALUES ('2026-12-01 00:07:00', 1, 7.0, 0)"
wait_same site2 record_1 && pass "site outage caught up" || fail "site outage not caught up"

# A restore at site1 (staging database, tables switched in with one RENAME):
# the central copy keeps every row it had, the connection keeps running, and
# the site's next rows arrive.
before=$(at central -e "SELECT COUNT(*) FROM site_site1.record_1")
at site1 <<'SQL'
CREATE DATABASE ClemvorDatabase_restore;
USE ClemvorDatabase_restore;
CREATE TABLE record_1 (logtime DATETIME NOT NULL, ch TINYINT NOT NULL, value DOUBLE, alarm TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (logtime, ch), KEY alarm_index (alarm, logtime));
INSERT INTO record_1 VALUES ('2026-12-01 00:00:00', 1, 4.5, 0), ('2026-12-01 00:01:00', 1, 4.6, 0);
DROP DATABASE IF EXISTS ClemvorDatabase_replaced;
CREATE DATABASE ClemvorDatabase_replaced;
RENAME TABLE ClemvorDatabase.record_1 TO ClemvorDatabase_replaced.record_1, ClemvorDatabase_restore.record_1 TO ClemvorDatabase.record_1;
USE ClemvorDatabase;
DROP DATABASE IF EXISTS ClemvorDatabase_replaced;
DROP DATABASE IF EXISTS ClemvorDatabase_restore;
INSERT INTO record_1 VALUES ('2026-12-01 00:08:00', 1, 8.0, 0);
SQL
for _ in $(seq 1 240); do
  [ "$(at central -e "SELECT COUNT(*) FROM site_site1.record_1 WHERE logtime = '2026-12-01 00:08:00'")" = 1 ] && break
  sleep 0.25
done
after=$(at central -e "SELECT COUNT(*) FROM site_site1.record_1")
[ "$after" = $((before + 1)) ] && pass "restore at a site: central keeps its $before rows and gets the new one" ||
  fail "restore at a site: central had $before rows, now $after"
# The station fetches again a minute the central copy has kept: the copy takes
# the site's row and goes on.
at site1 -e "INSERT INTO ClemvorDatabase.record_1 VALUES ('2026-12-01 00:05:00', 1, 5.55, 0), ('2026-12-01 00:09:00', 1, 9.0, 0)"
for _ in $(seq 1 240); do
  [ "$(at central -e "SELECT COUNT(*) FROM site_site1.record_1 WHERE logtime = '2026-12-01 00:09:00'")" = 1 ] && break
  sleep 0.25
done
[ "$(at central -e "SELECT COUNT(*), SUM(value = 5.55) FROM site_site1.record_1")" = "$((before + 2))	1" ] &&
  pass "after the restore a minute written again replaces the copy's row" ||
  fail "after the restore: $(at central -e "SELECT * FROM site_site1.record_1")"
central status | awk -F '\t' '$1 == "site1" && $2 == "running"' | grep -q . && pass "site1 still running after its restore" ||
  fail "site1 after restore: $(central status)"

# remove-site: the connection and its options go, the rows stay.
rows=$(at central -e "SELECT COUNT(*) FROM site_site2.record_1")
central remove-site site2 && pass "site2 removed" || fail "remove-site site2"
refused "no site" central remove-site site2
central status | grep -q '^site2' && fail "site2 still in status" || pass "site2 gone from status"
grep -q '^site2\.' "$work/central/my.cnf.d/torlax-central.cnf" && fail "site2 options kept" || pass "site2 options removed"
[ "$(at central -e "SELECT COUNT(*) FROM site_site2.record_1")" = "$rows" ] && [ "$rows" -gt 0 ] &&
  pass "site2's $rows rows stay" || fail "site2's rows did not stay"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "all passed"
