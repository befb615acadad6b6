#!/usr/bin/env bash
# The real programs under Xvfb with openbox, driven by keys and clicks as a
# person drives them (xdotool). Each step starts the programs it needs in
# directories of its own and stops them again; a step that fails leaves a
# screenshot of the screen in the output directory and the run goes on to
# the next step. Exit status 1 when any step failed.
#
#   bash tests/wm/run.sh [BUILD_DIR] [OUTPUT_DIR]     (defaults: build, BUILD_DIR/wm)
#
# Every wait is bounded (WM_WAIT seconds, 10 by default).
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
OUT=${2:-$BUILD/wm}
rm -rf "$OUT"
mkdir -p "$OUT"
TMP=$(mktemp -d /tmp/kestor-wm.XXXXXX)
source "$HERE/lib.sh"

KESTOR=$BUILD/kestor/gui/KESTOR
CLI=$BUILD/kestor/cli/kestor-cli
QVREPTS=$BUILD/qvrepts/qvrepts
for p in "$KESTOR" "$CLI" "$QVREPTS"; do
  [[ -x $p ]] || { echo "wm: $p is not built"; exit 1; }
done
for t in Xvfb openbox xdotool xprop import; do
  command -v "$t" >/dev/null || { echo "wm: $t is missing (bash scripts/install-deps.sh)"; exit 1; }
done

cleanup() {
  stop_programs
  stop_display
  rm -rf "$TMP"
}
trap cleanup EXIT

# The programs' settings and window positions stay in the run's directory.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_CONFIG_HOME=$TMP/config XDG_DATA_HOME=$TMP/share XDG_RUNTIME_DIR=$TMP/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export KESTOR_DRIVES="C=/;E=$TMP/e"
mkdir -p "$TMP/e/NIGHTLY"
start_display
echo "wm: display $DISPLAY, output in $OUT"

FRAME="Software Back Up and Restore Utility"

# A data directory with the utility's tables and two shop tables.
make_data() {
  local dir=$1
  mkdir -p "$dir"
  head -c 3000 /dev/urandom >"$dir/SMALL.TPS"
  for i in $(seq 1000 2600); do echo "STOCK LINE $i SPRINGFIELD"; done >"$dir/STOCK.TPS"
  "$CLI" init --data "$dir" --quiet >/dev/null
}

# Starts KESTOR in $1 and waits for its frame; prints the frame's id.
start_kestor() {
  start_in "$1" "$KESTOR"
  local id
  id=$(WAIT_PREFIX=1 wait_window "$FRAME") || return 1
  # The splash window opens beside the frame; it goes with a key.
  local splash
  splash=$(windows_titled "Backup Utility" | head -n1)
  if [[ -n $splash ]]; then xdotool windowclose "$splash" 2>/dev/null || true; fi
  echo "$id"
}

# The frame's window, whatever its title says of the last backup.
frame_window() { (xdotool search --onlyvisible --name "^$FRAME" 2>/dev/null || true) | head -n1; }

# Opens a frame menu command by its access keys: menu letter, item letter.
menu() {
  activate "$(frame_window)" || return 1
  key alt+"$1"
  key "$2"
}

DATA=$TMP/data
make_data "$DATA"

# Opens "Back Up Data" in KESTOR started on data directory $1, chooses Other
# Drive E with the keyboard and tabs on to the folder button, which opens the
# folder browser; prints the form's id.
backup_form_on_e() {
  start_kestor "$1" >/dev/null
  menu f b
  local form
  form=$(wait_window "Back Up Data")
  activate "$form"
  key Down Down        # Drive A -> (Drive B, disabled) -> Other Drive
  key Tab              # the drive letter
  type_text E
  key Tab              # the folder button: the browser opens
  echo "$form"
}

# A backup to drive E: with the keyboard only. Tab goes through "Back Up
# Data": the folder browser opens once when the focus arrives on its button,
# Esc closes it and it stays closed; the focus arriving on Start starts the
# backup, and Return on the highlighted Continue of "Data Backup Check" goes
# on. The frame's title then shows the backup just made.
step_backup_by_keyboard() {
  local form
  form=$(backup_form_on_e "$DATA")   # the browser opens, once
  wait_window "Select Directory to back up to" >/dev/null
  sleep 0.5
  [[ $(count_titled "Select Directory to back up to") == 1 ]] ||
    fail "the folder browser opened $(count_titled "Select Directory to back up to") times"
  key Escape
  wait_gone "Select Directory to back up to" 3
  sleep 1.5
  [[ $(count_titled "Select Directory to back up to") == 0 ]] ||
    fail "the folder browser opened again after Esc"
  activate "$form"
  key Tab              # the path
  type_text '\NIGHTLY\'
  key Tab              # compression
  key Tab              # Start: the backup starts
  local check
  check=$(wait_window "Data Backup Check")
  activate "$check"
  key Return           # on the highlighted C&ontinue: the backup starts
  wait_window "Backup Completed" 30 >/dev/null
  key Return
  wait_gone "Back Up Data" 10
  [[ -f $TMP/e/NIGHTLY/1.BKP ]] || fail "no volume E:\\NIGHTLY\\1.BKP"
  local title
  title=$(xdotool getwindowname "$(frame_window)")
  [[ $title == *"Last Backup:"* ]] || fail "the frame's title after the backup is \"$title\""
}

# Alt+S presses "&Start" in "Back Up Data": the backup starts.
step_access_key_starts() {
  start_kestor "$DATA" >/dev/null
  menu f b
  activate "$(wait_window "Back Up Data")"
  key alt+s
  local check
  check=$(wait_window "Data Backup Check" 5)
  activate "$check"
  key Escape
  wait_gone "Back Up Data" 5
}

# "x y" of the window titled $1, opened by `menu $2 $3`, closed with Esc.
open_and_close() {
  local title=$1 id
  menu "$2" "$3" || return 1
  id=$(wait_window "$title") || return 1
  local x y
  read -r x y _ _ < <(geometry_of "$id")
  activate "$id" || return 1
  key Escape
  wait_gone "$title" 5 || return 1
  echo "$x $y"
}

# Each window opened three times stands where it stood; so does the frame
# over three starts.
step_same_position() {
  local window title m i p first
  for window in "Back Up Data|f|b" "Restoring Data|f|r" "Purge Backup Log|b|p" \
              "Browse the Backup Log File|b|b"; do
    IFS='|' read -r title m i <<<"$window"
    start_kestor "$DATA" >/dev/null
    first=""
    for n in 1 2 3; do
      p=$(open_and_close "$title" "$m" "$i")
      echo "  \"$title\" #$n at $p"
      if [[ -z $first ]]; then first=$p; elif [[ $p != "$first" ]]; then
        soft_fail "\"$title\" opened at $first, then at $p"
      fi
    done
    stop_programs
  done
  first=""
  for n in 1 2 3; do
    local id
    id=$(start_kestor "$DATA")
    read -r x y _ _ < <(geometry_of "$id")
    echo "  the frame, start $n, at $x $y"
    if [[ -z $first ]]; then first="$x $y"; elif [[ "$x $y" != "$first" ]]; then
      soft_fail "the frame opened at $first, then at $x $y"
    fi
    menu f e
    ended_within "$LAST_PID" 5 || fail "Exit did not end KESTOR"
  done
}

# RESTORE on the toolbar, the warning answered "&Continue", and the set of the
# first step restored over the data: the file comes back as it was.
step_restore_from_toolbar() {
  [[ -f $TMP/e/NIGHTLY/1.BKP ]] || fail "no set from step_backup_by_keyboard to restore"
  cp "$DATA/STOCK.TPS" "$TMP/STOCK.orig"
  echo "changed" >"$DATA/STOCK.TPS"
  local frame
  frame=$(start_kestor "$DATA")
  activate "$frame"
  local x y
  read -r x y _ _ < <(geometry_of "$frame")
  # RESTORE is the second button of the toolbar under the menu bar.
  xdotool mousemove --sync $((x + 113)) $((y + 45))
  sleep 0.3
  xdotool click 1
  local warning
  warning=$(wait_window "USER WARNING MESSAGE")
  activate "$warning"
  key alt+c
  activate "$(wait_window "Restoring Data")"
  key alt+s
  # The end is said in the window before it goes.
  activate "$(wait_window "Restore Completed" 30)"
  key Return
  wait_gone "Restoring Data" 10
  cmp -s "$DATA/STOCK.TPS" "$TMP/STOCK.orig" || fail "STOCK.TPS did not come back"
}

# The packaged launcher in a new data directory opens the frame at once; in
# one with cfg.tps but no DMROG.TPS it ends with the file access error and
# leaves cfg.tps as it was.
step_launcher_first_start() {
  local inst=$TMP/inst
  cmake --install "$BUILD" --prefix "$inst" >"$OUT/install.log" 2>&1 || fail "cmake --install"
  mkdir -p "$TMP/new"
  start_in "$TMP" env KESTOR_DATA="$TMP/new" "$inst/bin/kestor"
  wait_window "$FRAME" >/dev/null
  [[ $(count_titled "Cannot Find CFG.TPS!") == 0 ]] || fail "the new directory still asks for CFG.TPS"
  ls "$TMP/new" | grep -qix cfg.tps || fail "no cfg.tps in the new data directory"
  ls "$TMP/new" | grep -qix dmrog.tps || fail "no DMROG.TPS in the new data directory"
  stop_programs

  mkdir -p "$TMP/half"
  cp "$TMP/new/cfg.tps" "$TMP/half/cfg.tps"
  local before
  before=$(sha256sum <"$TMP/half/cfg.tps")
  start_in "$TMP" env KESTOR_DATA="$TMP/half" "$inst/bin/kestor"
  local pid=$LAST_PID
  activate "$(wait_window "File Access Error")"
  key Return
  ended_within "$pid" 5 || fail "KESTOR went on after the file access error"
  [[ $(sha256sum <"$TMP/half/cfg.tps") == "$before" ]] || fail "cfg.tps was changed"
  ! ls "$TMP/half" | grep -qix dmrog.tps || fail "a DMROG.TPS was made beside the existing cfg.tps"

  # KESTOR_DATA naming no directory: said in a box, not only on standard error.
  start_in "$TMP" env KESTOR_DATA="$TMP/nowhere" "$inst/bin/kestor"
  pid=$LAST_PID
  activate "$(wait_window "Data Directory Not Found!")"
  key Return
  ended_within "$pid" 5 || fail "KESTOR went on after the missing data directory"
  local rc=0
  wait "$pid" || rc=$?
  ((rc == 2)) || fail "a missing data directory ended with exit code $rc"
  [[ ! -e $TMP/nowhere ]] || fail "the missing data directory was made"
}

# qvrepts with no print engine on the search path: a report button says so.
step_qvrepts_engine_missing() {
  start_in "$TMP" env PATH=/usr/bin:/bin "$QVREPTS"
  local id
  id=$(wait_window "Quillvane Version 6 Reports")
  activate "$id"
  key space            # the first report button has the focus
  wait_window "Report Not Started" 5 >/dev/null
  key Return
  wait_gone "Report Not Started" 5
}

# The folder browser of "Back Up Data": a path typed into it is taken by the
# first click on Choose.
step_folder_browser_choose() {
  mkdir -p "$TMP/e/TYPED"
  local form browser
  form=$(backup_form_on_e "$DATA")
  browser=$(wait_window "Select Directory to back up to")
  activate "$browser"
  sleep 0.5
  type_text "$TMP/e/TYPED"
  sleep 1              # as long as a list of completions would take to open
  local x y w h
  read -r x y w h < <(geometry_of "$browser")
  # Choose stands at the right end of the row of the typed path, the row
  # above Cancel at the bottom right.
  xdotool mousemove --sync $((x + w - 50)) $((y + h - 52))
  sleep 0.3
  xdotool click 1
  wait_gone "Select Directory to back up to" 3 || fail "the first click on Choose did not take the typed path"
  activate "$form"
  key Escape
  wait_gone "Back Up Data" 5
}

# qvrepts started five times, closed each time with Alt+F4, opens each time
# where it was closed.
step_qvrepts_same_place() {
  local first="" n id x y
  for n in 1 2 3 4 5; do
    start_in "$TMP" env PATH=/usr/bin:/bin "$QVREPTS"
    local pid=$LAST_PID
    id=$(wait_window "Quillvane Version 6 Reports")
    read -r x y _ _ < <(geometry_of "$id")
    echo "  qvrepts, start $n, at $x $y"
    if [[ -z $first ]]; then first="$x $y"; elif [[ "$x $y" != "$first" ]]; then
      soft_fail "qvrepts opened at $first, then at $x $y"
    fi
    activate "$id"
    key alt+F4
    ended_within "$pid" 5 || fail "Alt+F4 did not end qvrepts"
  done
}

# The README's first command on a screen: the frame opens on the sample data
# (made by the script, cfg.tps included), File > Exit closes it and the
# script ends with exit code 0.
step_first_command_on_screen() {
  local sample=$TMP/first
  start_in "$ROOT" env BUILD_DIR="$BUILD" KESTOR_DATA="$sample/data" KESTOR_BACKUP="$sample/backup" \
    bash scripts/run-kestor.sh
  local pid=$LAST_PID
  # The script configures and builds (nothing to do here) before KESTOR starts.
  WAIT_PREFIX=1 wait_window "$FRAME" 120 >/dev/null
  pgrep -P "$pid" >>"$TMP/pids" || true   # KESTOR itself, stopped with the step
  local splash
  splash=$(windows_titled "Backup Utility" | head -n1)
  if [[ -n $splash ]]; then xdotool windowclose "$splash" 2>/dev/null || true; fi
  [[ $(count_titled "Cannot Find CFG.TPS!") == 0 ]] || fail "the sample data directory asks for CFG.TPS"
  menu f e
  ended_within "$pid" 10 || fail "Exit did not end the script"
  local rc=0
  wait "$pid" || rc=$?
  ((rc == 0)) || fail "scripts/run-kestor.sh ended with exit code $rc"
  ls "$sample/data" | grep -qx cfg.tps || fail "no cfg.tps in the sample data directory"
}

# Setup > Nightly Backup, with access keys: on at 22:30 to E:\NIGHTLY\, seven
# sets kept and read back. The window writes kestor.ini and the timer's
# drop-in, which systemd-analyze takes with the packaged units; with no user
# service manager here (none runs under this harness) the window stays open
# to say so and show the commands, and Esc closes it.
step_nightly_backup_window() {
  local data=$TMP/nightly-data units=$XDG_CONFIG_HOME/systemd/user
  make_data "$data"
  rm -rf "$units"
  start_kestor "$data" >/dev/null
  menu s n
  local id
  id=$(wait_window "Nightly Backup")
  activate "$id"
  key alt+b                                # on
  key alt+t ctrl+a; type_text "22:30"
  key alt+d ctrl+a; type_text "E"
  key alt+i ctrl+a; type_text '\NIGHTLY\'
  key alt+s ctrl+a; type_text "7"
  key alt+r                                # read back
  key alt+o
  local i
  for ((i = 0; i < WAIT * 10; i++)); do [[ -f $data/kestor.ini ]] && break; sleep 0.1; done
  local ini
  ini=$(tr -d '\r' <"$data/kestor.ini" 2>/dev/null)
  for kv in nightly=1 nightly_time=22:30 'target=E:\NIGHTLY\' keep=7 verify=1; do
    grep -qxF "$kv" <<<"$ini" || fail "kestor.ini lacks $kv: $ini"
  done
  grep -qx 'OnCalendar=\*-\*-\* 22:30:00' "$units/kestor-backup.timer.d/kestor.conf" ||
    fail "the timer's drop-in: $(cat "$units/kestor-backup.timer.d/kestor.conf" 2>&1)"
  [[ $(count_titled "Nightly Backup") == 1 ]] || fail "the window closed though no user service manager runs here"
  local u
  for u in kestor-backup.service kestor-backup.timer kestor-check-age.service kestor-check-age.timer; do
    sed "s#/usr/bin/kestor-cli#$CLI#g" "$ROOT/packaging/systemd/$u" >"$units/$u"
  done
  (cd "$units" && systemd-analyze verify --user --man=no kestor-backup.service kestor-backup.timer \
    kestor-check-age.service kestor-check-age.timer) >"$OUT/nightly-verify.txt" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$OUT/nightly-verify.txt")"
  [[ ! -s $OUT/nightly-verify.txt ]] || fail "systemd-analyze verify warned: $(cat "$OUT/nightly-verify.txt")"
  activate "$id"
  key Escape
  wait_gone "Nightly Backup" 5
}

# Cancel in the Compressing window of a 150 MB backup over a good set: the
# run ends within 2 s, the last set stays as it was (and verifies), and no
# image is left beside the tables.
step_cancel_compressed_backup() {
  local data=$TMP/big target=$TMP/e/BIG
  make_data "$data"
  # 150 MB of a shop's rows (2 MB of rows, 75 times: farther apart than the
  # codec looks back, so it compresses them as slowly as fresh ones).
  python3 -c '
import random, sys
r = random.Random(7)
towns = [b"SPRINGFIELD", b"SHELBYVILLE", b"CAPITAL CITY", b"OGDENVILLE"]
rows = [b"%08d %-16s %9.2f %5d %s\r\n" % (r.randrange(10**8), r.choice(towns), r.random() * 10000,
        r.randrange(99999), bytes(r.choice(b"ABCDEFGHJKLMNPQRSTUVWXYZ") for _ in range(12))) for _ in range(33000)]
sys.stdout.buffer.write(b"".join(rows) * 75)' >"$data/BIG.TPS"
  "$CLI" backup --data "$data" --to "$target" --no-compress --quiet >/dev/null || fail "the first set"
  # The slowest level, so that the run is surely still compressing when the
  # person gets to Cancel.
  printf '[setup]\nlevel=best\n' >"$data/kestor.ini"
  local before
  before=$(cd "$target" && sha256sum -- *.BKP KESTOR.SUM)
  local form
  form=$(backup_form_on_e "$data")
  wait_window "Select Directory to back up to" >/dev/null
  key Escape
  wait_gone "Select Directory to back up to" 3
  activate "$form"
  key Tab              # the path
  type_text '\BIG\'
  key Tab              # compression (on)
  key Tab              # Start
  activate "$(wait_window "Data Backup Check")"
  key Return
  # BIG.TPS is compressed first (its name sorts first), some 20 s at level
  # best: Cancel goes to its Compressing window at once.
  local codec
  codec=$(wait_window "Compressing" 30)
  activate "$codec"
  local t0=$SECONDS
  key alt+c
  wait_gone "Compressing" 2 || fail "the Compressing window stayed 2 s after Cancel"
  wait_gone "Data Backup Check" 2 || fail "the backup went on 2 s after Cancel"
  echo "  the backup ended $((SECONDS - t0)) s after Cancel"
  local left
  left=$(find "$data" -maxdepth 1 -iname '*.BKX')
  [[ -z $left ]] || fail "images left in the data directory: $left"
  [[ ! -e $target/.kestor-new ]] || fail "the staging directory was left in the target"
  [[ $(cd "$target" && sha256sum -- *.BKP KESTOR.SUM) == "$before" ]] || fail "the last set was changed"
  "$CLI" verify --data "$data" --from "$target" --quiet >"$OUT/cancel-verify.txt" 2>&1 ||
    fail "the last set does not verify: $(cat "$OUT/cancel-verify.txt")"
}

# The log browser's widest values on the real window system (its fonts and
# window manager): a 2,147,483,647-byte file and a set of over 10 GB show in
# full, in columns wide enough for them.
step_log_browser_sizes() {
  QT_QPA_PLATFORM=xcb "$BUILD/tests/gui/gui_tests" --gtest_filter='LogViews.TheLargestSizesShowInFull' \
    >"$OUT/log-browser-sizes.txt" 2>&1 || fail "$(tail -n 20 "$OUT/log-browser-sizes.txt")"
}

# ---- the restore's file picker and next-volume window: Esc and close ----

# Opens "Restoring Data" from the frame in $1 with the set of
# step_backup_by_keyboard (E:\NIGHTLY\), ticks "Select which files to
# restore" and starts: prints the picker's id.
open_restore_picker() {
  start_kestor "$1" >/dev/null
  menu f r
  local form
  form=$(wait_window "Restoring Data") || return 1
  activate "$form"
  select_files_box "$form"
  key alt+s
  wait_window "Select Files to Restore:"
}

# Ticks "Select which files to restore" on the form $1 (its label, below the
# path to restore from, where the harness's fonts put it).
select_files_box() {
  local x y w h
  read -r x y w h < <(geometry_of "$1")
  xdotool mousemove --sync $((x + PICK_BOX_X)) $((y + PICK_BOX_Y))
  sleep 0.3
  xdotool click 1
  sleep 0.3
}
PICK_BOX_X=90
PICK_BOX_Y=243

# Esc and the window manager's Close (what the close box does) in the
# picker are Cancel: nothing is restored and the live tables stay as they
# are.
step_restore_picker_esc_and_close() {
  [[ -f $TMP/e/NIGHTLY/1.BKP ]] || fail "no set from step_backup_by_keyboard to restore"
  local how picker before
  for how in Escape alt+F4; do
    echo "live stock" >"$DATA/STOCK.TPS"
    echo "live small" >"$DATA/SMALL.TPS"
    before=$(cat "$DATA/STOCK.TPS" "$DATA/SMALL.TPS" | sha256sum)
    picker=$(open_restore_picker "$DATA") || fail "no file picker"
    activate "$picker"
    key "$how"
    wait_gone "Select Files to Restore:" 5 || fail "$how did not close the picker"
    sleep 2
    [[ $(count_titled "Restore Completed") == 0 ]] || fail "$how in the picker restored the set"
    [[ $(cat "$DATA/STOCK.TPS" "$DATA/SMALL.TPS" | sha256sum) == "$before" ]] ||
      fail "$how in the picker changed the live tables"
    stop_programs
  done
}

# A set whose volume 1 ends without its end record and has no volume 2 (a
# copy of the set of step_backup_by_keyboard in E:\NEXTVOL\): the restore
# asks for the next disk. Esc, and the window manager's Close, on that window
# ask "CAUTION!" as its Cancel does; No keeps the window, Yes abandons the
# restore.
step_next_volume_esc_and_close() {
  [[ -f $TMP/e/NIGHTLY/1.BKP ]] || fail "no set from step_backup_by_keyboard to restore"
  local set=$TMP/e/NEXTVOL size how form next i x y
  mkdir -p "$set"
  cp "$TMP/e/NIGHTLY/1.BKP" "$set/1.BKP"
  size=$(stat -c %s "$set/1.BKP")
  truncate -s $((size - 1024)) "$set/1.BKP"
  for how in Escape alt+F4; do
    start_kestor "$DATA" >/dev/null
    menu f r
    form=$(wait_window "Restoring Data")
    activate "$form"
    read -r x y _ _ < <(geometry_of "$form")
    xdotool mousemove --sync $((x + 240)) $((y + 196))   # the path to restore from
    sleep 0.3
    xdotool click 1
    key ctrl+a
    type_text '\NEXTVOL\'
    key alt+s
    next=""
    for ((i = 0; i < WAIT * 10; i++)); do
      [[ $(count_titled "Restoring Data") -ge 3 ]] && { next=$(xdotool getactivewindow 2>/dev/null); break; }
      sleep 0.1
    done
    [[ -n $next && $(xdotool getwindowname "$next" 2>/dev/null) == "Restoring Data" ]] || fail "no next-volume window"
    key "$how"
    activate "$(wait_window "CAUTION!" 5)" || fail "$how on the next-volume window did not ask CAUTION!"
    key alt+n                         # No: the window stays
    wait_gone "CAUTION!" 5
    [[ $(count_titled "Restoring Data") -ge 3 ]] || fail "No to CAUTION! after $how closed the window"
    activate "$next"
    key "$how"
    activate "$(wait_window "CAUTION!" 5)"
    key alt+y                         # Yes: the restore is abandoned
    wait_gone "CAUTION!" 5
    stop_programs
  done
}

steps=(step_backup_by_keyboard step_access_key_starts step_same_position step_restore_from_toolbar
       step_launcher_first_start step_qvrepts_engine_missing step_qvrepts_same_place step_folder_browser_choose
       step_first_command_on_screen step_nightly_backup_window step_cancel_compressed_backup
       step_log_browser_sizes)
# The restore's picker and next-volume window, on the set of step_backup_by_keyboard.
steps+=(step_restore_picker_esc_and_close step_next_volume_esc_and_close)
if [[ -n ${WM_STEPS:-} ]]; then read -r -a steps <<<"$WM_STEPS"; fi
for s in "${steps[@]}"; do run_step "$s"; done

if ((${#failed_steps[@]})); then
  echo "wm: FAILED: ${failed_steps[*]} (screenshots in $OUT)"
  exit 1
fi
echo "wm: all ${#steps[@]} steps passed"
