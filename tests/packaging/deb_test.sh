#!/usr/bin/env bash
# The Debian package: made with CPack from the build tree BUILD into a
# temporary directory, unpacked into a temporary root, and its programs run
# from there: kestor-cli's help, and a backup, a listing and a restore of a
# small data directory with the unpacked kestor-cli, an unattended backup by
# KESTOR through the kestor launcher, and the reader printed
# in the packaged format description on that set. Skipped (exit 77) only
# where dpkg-deb is missing.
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
cmake --build "$BUILD" --target KESTOR qvrepts kestor_cli >/dev/null
"$CPACK" -G DEB -B "$tmp/out" --config "$BUILD/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack did not make the package"; }
deb=$(ls "$tmp"/out/*.deb)
[[ -f $deb ]] || fail "no .deb in $tmp/out"
echo "package: $(basename "$deb")"

info=$(dpkg-deb --info "$deb")
grep -q '^ Package: kestor$' <<<"$info" || fail "package name"
grep -q '^ Depends: .*libqt6widgets6' <<<"$info" || fail "no Qt dependency: $info"
grep -q '^ Depends: .*libsqlite3' <<<"$info" || fail "no SQLite dependency: $info"

contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/KESTOR ./usr/bin/kestor ./usr/bin/qvrepts ./usr/bin/kestor-cli \
         ./usr/share/applications/kestor.desktop ./usr/share/applications/qvrepts.desktop \
         ./usr/share/icons/hicolor/scalable/apps/kestor.svg \
         ./usr/share/icons/hicolor/scalable/apps/qvrepts.svg \
         ./usr/share/doc/kestor/README.md ./usr/share/doc/kestor/format.md; do
  grep -q " $f\$" <<<"$contents" || fail "$f is not in the package"
done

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
# no screen, /PATH runs one backup unattended.
mkdir -p "$tmp/e"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KESTOR_DATA="$data" \
  KESTOR_DRIVES="C=/;E=$tmp/e" "$root/usr/bin/kestor" '/PATH=E:\NIGHTLY\' >"$tmp/kestor.log" 2>&1 ||
  { cat "$tmp/kestor.log"; fail "the kestor launcher's unattended backup"; }
[[ -f $tmp/e/NIGHTLY/1.BKP ]] || fail "KESTOR /PATH wrote no volume"
echo "kestor launcher: unattended backup written"

# The reader in the packaged format description reads the same set.
if command -v python3 >/dev/null; then
  awk '/^```python$/ {on=1; next} /^```$/ {on=0} on' "$root/usr/share/doc/kestor/format.md" >"$tmp/read.py"
  python3 "$tmp/read.py" "$tmp/sets" "$tmp/read" >/dev/null || fail "the reader of format.md failed"
  for f in SMALL.TPS STOCK.TPS; do
    cmp -s "$data/$f" "$tmp/read/$f" || fail "the reader of format.md read $f differently"
  done
  echo "format.md's reader reads the set"
fi
