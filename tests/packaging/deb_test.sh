#!/usr/bin/env bash
# The Debian package: made with CPack from the build tree BUILD into a
# temporary directory, checked with lintian (no error, no warning), unpacked
# into a temporary root, and its programs run from there: kestor-cli's help,
# and a backup, a listing and a restore of a small data directory with the
# unpacked kestor-cli, an unattended backup by KESTOR through the kestor
# launcher with its line in the journal (or in the run log file where the
# journal cannot be read here), the nightly backup's systemd units verified
# and their command line run as the service would run it, and the reader
# printed in the packaged format description on that set. Skipped (exit 77)
# only where dpkg-deb is missing.
set -euo pipefail
BUILD=$1
CPACK=${2:-cpack}
if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is not installed: the package cannot be checked here"
  exit 77
fi
tmp=$(mktemp -d /tmp/kestor-deb.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The programs are built already; this only makes sure they are current.
cmake --build "$BUILD" --target KESTOR qvrepts kestor_cli kestor_man kestor_changelog >/dev/null
"$CPACK" -G DEB -B "$tmp/out" --config "$BUILD/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack did not make the package"; }
deb=$(ls "$tmp"/out/*.deb)
[[ -f $deb ]] || fail "no .deb in $tmp/out"
echo "package: $(basename "$deb")"

info=$(dpkg-deb --info "$deb")
grep -q '^ Package: kestor$' <<<"$info" || fail "package name"
grep -q '^ Depends: .*libqt6widgets6' <<<"$info" || fail "no Qt dependency: $info"
grep -q '^ Depends: .*libsqlite3' <<<"$info" || fail "no SQLite dependency: $info"
grep -q '^ Depends: .*libsystemd0' <<<"$info" || fail "no libsystemd dependency: $info"

contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/KESTOR ./usr/bin/kestor ./usr/bin/qvrepts ./usr/bin/kestor-cli \
         ./usr/share/applications/kestor.desktop ./usr/share/applications/qvrepts.desktop \
         ./usr/share/icons/hicolor/scalable/apps/kestor.svg \
         ./usr/share/icons/hicolor/scalable/apps/qvrepts.svg \
         ./usr/share/doc/kestor/README.md ./usr/share/doc/kestor/format.md \
         ./usr/share/doc/kestor/copyright ./usr/share/doc/kestor/changelog.Debian.gz \
         ./usr/lib/systemd/user/kestor-backup.service ./usr/lib/systemd/user/kestor-backup.timer \
         ./usr/lib/systemd/user/kestor-check-age.service ./usr/lib/systemd/user/kestor-check-age.timer \
         ./usr/share/man/man1/KESTOR.1.gz ./usr/share/man/man1/kestor.1.gz \
         ./usr/share/man/man1/kestor-cli.1.gz ./usr/share/man/man1/qvrepts.1.gz; do
  grep -q " $f\$" <<<"$contents" || fail "$f is not in the package"
done

# Debian's own checks of a package: no error and no warning (nor an
# override hiding one).
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1 ||
  { cat "$tmp/lintian.txt"; fail "lintian found errors or warnings"; }
if grep -Eq '^(E|W|O):' "$tmp/lintian.txt"; then
  cat "$tmp/lintian.txt"
  fail "lintian reported errors, warnings or overrides"
fi
echo "lintian: no errors, no warnings"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
for d in kestor qvrepts; do
  entry=$root/usr/share/applications/$d.desktop
  exec_line=$(grep '^Exec=' "$entry" | cut -d= -f2 | cut -d' ' -f1)
  [[ -x $root/usr/bin/$exec_line ]] || fail "$d.desktop starts $exec_line, which is not installed"
  icon=$(grep '^Icon=' "$entry" | cut -d= -f2)
  [[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "$d.desktop names icon $icon"
done

cli=$root/usr/bin/kestor-cli
"$cli" --help >"$tmp/help.txt" || fail "kestor-cli --help failed"
grep -q '^Usage: kestor-cli' "$tmp/help.txt" || fail "kestor-cli --help: $(head -3 "$tmp/help.txt")"

# The unpacked kestor-cli at work: a backup, the log, and a restore into
# another directory, compared with the originals.
data=$tmp/data
mkdir -p "$data" "$tmp/sets" "$tmp/back"
head -c 3000 /dev/urandom >"$data/SMALL.TPS"
for i in $(seq 1000 3600); do echo "STOCK LINE $i SPRINGFIELD"; done >"$data/STOCK.TPS"
export KESTOR_DRIVES="C=/"
"$cli" init --data "$data" --yes --quiet >/dev/null || fail "kestor-cli init"
"$cli" backup --data "$data" --to "$tmp/sets" --yes --quiet >/dev/null || fail "kestor-cli backup"
[[ -f $tmp/sets/1.BKP ]] || fail "no volume 1.BKP"
"$cli" list --data "$data" 1 | grep -q 'STOCK.TPS' || fail "kestor-cli list 1: $("$cli" list --data "$data" 1)"
"$cli" restore --data "$data" --from "$tmp/sets" --to "$tmp/back" --yes --quiet >/dev/null ||
  fail "kestor-cli restore"
for f in SMALL.TPS STOCK.TPS; do
  cmp -s "$data/$f" "$tmp/back/$f" || fail "$f came back different"
done
echo "kestor-cli from the package: help, backup, list and restore work"

# The kestor launcher starts the packaged KESTOR in the data directory; with
# no screen, /PATH runs one backup unattended and leaves its line in the
# journal. Where this machine has no journal, or it cannot be read here, the
# line goes to a run log file instead (KESTOR_RUN_LOG).
mkdir -p "$tmp/e"
journal_readable() {
  [[ -S /run/systemd/journal/socket ]] && command -v journalctl >/dev/null &&
    journalctl -q -n 0 >/dev/null 2>&1
}
run_log=()
if ! journal_readable; then run_log=(KESTOR_RUN_LOG="$tmp/runs.log"); fi
since=$(date +%s)
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KESTOR_RUN_LOG KESTOR_DATA="$data" \
  KESTOR_DRIVES="C=/;E=$tmp/e" "${run_log[@]}" "$root/usr/bin/kestor" '/PATH=E:\NIGHTLY\' >"$tmp/kestor.log" 2>&1 ||
  { cat "$tmp/kestor.log"; fail "the kestor launcher's unattended backup"; }
[[ -f $tmp/e/NIGHTLY/1.BKP ]] || fail "KESTOR /PATH wrote no volume"
echo "kestor launcher: unattended backup written"
# The run's line: its set, outcome and exit code, and where the set went.
run_line=""
if ((${#run_log[@]})); then
  where="run log file (no readable journal here)"
  run_line=$(grep " KESTOR\[" "$tmp/runs.log" || true)
else
  where="journal"
  for _ in $(seq 50); do
    run_line=$(journalctl -q --since "@$since" -o json SYSLOG_IDENTIFIER=KESTOR 2>/dev/null |
      grep -F "\"KESTOR_TARGET_HOST\":\"$tmp/e/NIGHTLY\"" || true)
    [[ -n $run_line ]] && break
    sleep 0.1
  done
fi
for field in KESTOR_SET=2 KESTOR_FILES=2 KESTOR_VOLUMES=1 KESTOR_OUTCOME=done KESTOR_EXIT_CODE=0; do
  name=${field%%=*} value=${field#*=}
  [[ $run_line == *"$field "* || $run_line == *"\"$name\":\"$value\""* ]] ||
    fail "the unattended run's line in the $where lacks $field: ${run_line:-nothing}"
done
echo "kestor launcher: the run's line is in the $where"

# The nightly backup's units as the package installs them: systemd-analyze
# verifies them as user units, with the programs they start and the manual
# page they name looked up in the unpacked root (the units name /usr/bin).
units=$root/usr/lib/systemd/user
command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed (scripts/install-deps.sh installs it)"
mkdir -p "$tmp/units" "$tmp/xdg"
chmod 700 "$tmp/xdg"
units_all=(kestor-backup.service kestor-backup.timer kestor-check-age.service kestor-check-age.timer)
for u in "${units_all[@]}"; do
  sed "s#/usr/bin/#$root/usr/bin/#g" "$units/$u" >"$tmp/units/$u"
done
man_check=(--man=no)
if command -v man >/dev/null; then man_check=(--man=yes); fi
(cd "$tmp/units" && XDG_RUNTIME_DIR=$tmp/xdg MANPATH=$root/usr/share/man \
  systemd-analyze verify --user "${man_check[@]}" "${units_all[@]}") \
  >"$tmp/verify.txt" 2>&1 || { cat "$tmp/verify.txt"; fail "systemd-analyze verify found faults in the units"; }
[[ ! -s $tmp/verify.txt ]] || { cat "$tmp/verify.txt"; fail "systemd-analyze verify warned about the units"; }
echo "systemd units: systemd-analyze verify is content"

# The services' command lines, run as systemd would run them: KESTOR_DATA and
# KESTOR_DRIVES as a drop-in gives them (another data directory and drive
# E:), ${NAME} taken as one word each, the program from the unpacked root.
# Everything else comes from the data directory's kestor.ini.
unit_data=$tmp/unit-data
mkdir -p "$unit_data" "$tmp/unit-e"
cp "$data/SMALL.TPS" "$data/STOCK.TPS" "$unit_data/"
"$cli" init --data "$unit_data" --yes --quiet >/dev/null || fail "kestor-cli init (unit data)"
printf '[setup]\ntarget=E:\\NIGHTLY\\\n' >"$unit_data/kestor.ini"
run_unit() {
  local exec_start
  exec_start=$(sed -n 's/^ExecStart=//p' "$units/$1")
  (
    export KESTOR_DATA=$unit_data KESTOR_DRIVES="C=/;E=$tmp/unit-e"
    read -ra words <<<"$exec_start"
    args=()
    for w in "${words[@]}"; do
      if [[ $w =~ ^\$\{([A-Za-z_][A-Za-z0-9_]*)\}$ ]]; then args+=("${!BASH_REMATCH[1]}"); else args+=("$w"); fi
    done
    args[0]=$root${args[0]}
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u KESTOR_RUN_LOG KESTOR_RUN_LOG="$tmp/unit-runs.log" KESTOR_NOTIFY=0 "${args[@]}"
  ) </dev/null
}
exec_start=$(sed -n 's/^ExecStart=//p' "$units/kestor-backup.service")
[[ $exec_start == '/usr/bin/kestor-cli backup --data ${KESTOR_DATA} --yes' ]] || fail "ExecStart is '$exec_start'"
run_unit kestor-backup.service >"$tmp/unit.log" 2>&1 || { cat "$tmp/unit.log"; fail "the service's command line failed"; }
[[ -f $tmp/unit-e/NIGHTLY/1.BKP ]] || { cat "$tmp/unit.log"; fail "the service's command line wrote no set"; }
"$cli" list --data "$unit_data" 1 | grep -q 'STOCK.TPS' || fail "the service's set is not in the log"
grep -q ' kestor-cli\[.*KESTOR_SET=1 .*KESTOR_OUTCOME=done' "$tmp/unit-runs.log" ||
  { cat "$tmp/unit-runs.log" 2>/dev/null; fail "the service's run left no line in the run log"; }
echo "kestor-backup.service: its command line made set 1 in E:\\NIGHTLY\\"
run_unit kestor-check-age.service >"$tmp/check.log" 2>&1 || { cat "$tmp/check.log"; fail "kestor-check-age.service failed just after a backup"; }
grep -q 'set 1 of ' "$tmp/check.log" || { cat "$tmp/check.log"; fail "check-age did not name the last set"; }
echo "kestor-check-age.service: the set just made is recent"

# Every program has its manual page, and man reads each without a complaint.
for page in KESTOR kestor kestor-cli qvrepts; do
  [[ -s $root/usr/share/man/man1/$page.1.gz ]] || fail "no manual page for $page"
done
if command -v man >/dev/null; then
  for page in KESTOR qvrepts kestor-cli; do
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
    [[ -z $warnings ]] || fail "man $page: $warnings"
  done
  zcat "$root/usr/share/man/man1/kestor-cli.1.gz" | grep -q 'kestor\\-backup.timer' ||
    fail "kestor-cli's manual page does not describe the nightly backup"
fi
echo "manual pages: KESTOR, kestor, kestor-cli, qvrepts"

# The reader in the packaged format description reads the same set.
if command -v python3 >/dev/null; then
  awk '/^```python$/ {on=1; next} /^```$/ {on=0} on' "$root/usr/share/doc/kestor/format.md" >"$tmp/read.py"
  python3 "$tmp/read.py" "$tmp/sets" "$tmp/read" >/dev/null || fail "the reader of format.md failed"
  for f in SMALL.TPS STOCK.TPS; do
    cmp -s "$data/$f" "$tmp/read/$f" || fail "the reader of format.md read $f differently"
  done
  echo "format.md's reader reads the set"
fi
