# Helpers of the window-manager harness (sourced by run.sh): a display with a
# window manager, the programs started and stopped by their process id, and
# windows found by their title with bounded waits. Every wait ends after its
# timeout; a step that fails leaves a screenshot in $OUT.

WAIT=${WM_WAIT:-10}   # seconds any one wait may take
failed_steps=()
step_name=""

# Starts Xvfb on a free display and openbox with the harness's configuration.
start_display() {
  local fd_file=$TMP/display
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$fd_file" >"$OUT/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i
  for ((i = 0; i < WAIT * 10; i++)); do
    [[ -s $fd_file ]] && break
    sleep 0.1
  done
  [[ -s $fd_file ]] || { echo "Xvfb did not start"; cat "$OUT/xvfb.log"; exit 1; }
  export DISPLAY=:$(head -n1 "$fd_file")
  openbox --config-file "$HERE/openbox-rc.xml" >"$OUT/openbox.log" 2>&1 &
  WM_PID=$!
  for ((i = 0; i < WAIT * 10; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start"; cat "$OUT/openbox.log"; exit 1
}

stop_display() {
  [[ -n ${WM_PID:-} ]] && kill "$WM_PID" 2>/dev/null
  [[ -n ${XVFB_PID:-} ]] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null || true
}

screenshot() {
  local name=$1
  import -window root "$OUT/$name.png" 2>/dev/null || true
}

# Marks the current step failed, with a screenshot named after it.
fail() {
  echo "  FAIL [$step_name]: $*" >&2
  [[ -f $OUT/$step_name.png ]] || screenshot "$step_name"
  return 1
}

# A failed check after which the step goes on (a window placed or titled
# wrongly): the step is failed at its end.
soft_fail() {
  fail "$@" || true
  touch "$TMP/step_failed"
}

# Runs step function $1 in a subshell: its first failing command ends it
# (set -e there), and the programs it started are stopped.
run_step() {
  step_name=$1
  echo "step: $step_name"
  rm -f "$TMP/step_failed"
  ( set -e; "$step_name" )
  local rc=$?
  [[ -f $TMP/step_failed ]] && rc=1
  if ((rc != 0)); then
    [[ -f $OUT/$step_name.png ]] || screenshot "$step_name"
    failed_steps+=("$step_name")
    echo "  -> failed (screenshot $OUT/$step_name.png)"
  else
    echo "  -> ok"
  fi
  stop_programs
}

# Starts `program args...` in directory $1 in the background; its process id
# goes to $TMP/pids (for stop_programs) and into LAST_PID.
start_in() {
  local dir=$1
  shift
  (cd "$dir" && exec "$@") >>"$OUT/programs.log" 2>&1 &
  LAST_PID=$!
  echo "$LAST_PID" >>"$TMP/pids"
}

# Stops every program a step started, by its process id.
stop_programs() {
  [[ -f $TMP/pids ]] || return 0
  local p i
  for p in $(cat "$TMP/pids"); do kill "$p" 2>/dev/null || true; done
  for p in $(cat "$TMP/pids"); do
    for ((i = 0; i < 30; i++)); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
  done
  rm -f "$TMP/pids"
}

# Whether process $1 still runs, waiting up to $2 seconds for it to end.
ended_within() {
  local pid=$1 secs=$2 i
  for ((i = 0; i < secs * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# The regular expression matching exactly the title $1.
title_re() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g')"; }

# Visible windows titled exactly $1, one id a line.
windows_titled() { xdotool search --onlyvisible --name "$(title_re "$1")" 2>/dev/null || true; }
count_titled() { windows_titled "$1" | grep -c . || true; }

# Waits for a window titled $1 (at most $2 seconds, default WAIT) and prints
# its id; checks that its title fits. With WAIT_PREFIX=1 the title only has
# to begin with $1.
wait_window() {
  local title=$1 secs=${2:-$WAIT} i id re
  re=$(title_re "$title")
  [[ ${WAIT_PREFIX:-0} == 1 ]] && re=${re%\$}
  for ((i = 0; i < secs * 10; i++)); do
    id=$( (xdotool search --onlyvisible --name "$re" 2>/dev/null || true) | tail -n1)
    if [[ -n $id ]]; then
      sleep 0.2   # the window manager places and decorates it
      check_title_fits "$id" "$(xdotool getwindowname "$id")" || return 1
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no window \"$title\" within ${secs}s (open: $(open_titles))"
}

# Waits until no window titled $1 is shown.
wait_gone() {
  local title=$1 secs=${2:-$WAIT} i
  for ((i = 0; i < secs * 10; i++)); do
    [[ $(count_titled "$title") == 0 ]] && return 0
    sleep 0.1
  done
  fail "window \"$title\" still open after ${secs}s"
}

open_titles() {
  local w out=""
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    out+="\"$(xdotool getwindowname "$w" 2>/dev/null)\" "
  done
  echo "$out"
}

# Activates window $1 and waits until it has the focus.
activate() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  local i
  for ((i = 0; i < WAIT * 10; i++)); do
    [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]] && return 0
    sleep 0.1
  done
  fail "window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) does not take the focus"
}

key() { xdotool key --clearmodifiers --delay 60 "$@"; sleep 0.25; }
type_text() { xdotool type --delay 40 -- "$1"; sleep 0.2; }

# "x y width height" of window $1's client area on the screen.
geometry_of() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# The width in pixels the window manager needs for title $1: the text in the
# title font of openbox-rc.xml, plus the icon and the three buttons with
# their padding.
title_width_needed() {
  local text_w
  text_w=$(/usr/bin/convert -font DejaVu-Sans-Bold -pointsize 9 -density 96 label:"$1" -format %w info: 2>/dev/null || echo 0)
  echo $((text_w + TITLE_DECORATION))
}
TITLE_DECORATION=96

check_title_fits() {
  local id=$1 title=$2 need w
  need=$(title_width_needed "$title")
  read -r _ _ w _ < <(geometry_of "$id")
  if ((w < need)); then
    soft_fail "the title \"$title\" is cut: the window is $w px wide, its title needs $need px"
  fi
  return 0
}
