#!/usr/bin/env bash
# kestor-cli side by side with tar, gzip and pigz on the same generated shop
# data, on the same disk, in one run. Every command runs --runs times (runs of
# a command and its peer alternate, and the sizes take turns, so all see the
# same machine); the tables give the median and the spread (min-max) of the
# wall-clock time, the ratio kestor / peer with the target it is held to, the
# compressed sizes, the peak memory (max RSS) of every kestor-cli run and how
# the times grow with the data size.
#
# Whatever writes, kestor-cli and its peers alike, has its output synced
# (sync -f) within its timed command, so that every figure includes getting
# the bytes to the disk. Sizes are compared like for like with a reference
# set made with zlib's level 6, the encoder of earlier versions (codec_limits,
# a mode of this benchmark only), and "--level best" runs once per size, in
# the last round. What the machine allows is measured in the same run: the
# encoder alone deflating and inflating the same chunks on all cores (in
# memory), what a verify computes alone on all cores (the same images
# inflated and SHA-256 hashed, in memory), and a plain copy of the same files,
# synced: the restore is held to the copy, the verify to that computing.
#
#   bash bench/compare.sh [--runs N] [--sizes "50 100 200"] [--work DIR]
#                         [--build DIR] [--no-build] [--plot FILE.svg]
#
# --plot draws the median times against the data size (backup, restore and
# verify, each next to its peers) into an SVG with gnuplot (installed with
# apt-get when it is missing).
#
# Builds kestor-cli, shop_data and codec_limits in --build (default
# build-bench, Release, KESTOR_BENCH=ON) unless --no-build; installs pigz with
# apt-get when it is missing. Data directories are made once under --work and
# kept for later runs (delete the directory to make them afresh). Nothing here
# is a test: the figures depend on the machine and on whatever else runs on it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

RUNS=5
SIZES="50 100 200"
BUILD="$ROOT/build-bench"
WORK=""
DO_BUILD=1
PLOT=""
while (($#)); do
  case "$1" in
    --runs) RUNS=$2; shift 2 ;;
    --sizes) SIZES=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --no-build) DO_BUILD=0; shift ;;
    --plot) PLOT=$2; shift 2 ;;
    -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
WORK=${WORK:-$BUILD/compare}
CORES=$(nproc)

# ---- tools -----------------------------------------------------------------
need_pkg() {  # need_pkg COMMAND PACKAGE: apt-get only when the command is missing
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "compare.sh: installing $2" >&2
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "$2" >/dev/null ||
    { $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq &&
      $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "$2" >/dev/null; }
}
need_pkg pigz pigz
[[ -x /usr/bin/time ]] || need_pkg /usr/bin/time time
[[ -z "$PLOT" ]] || need_pkg gnuplot gnuplot-nox

if ((DO_BUILD)); then
  if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DKESTOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$BUILD" --target kestor-cli KESTOR shop_data codec_limits -j"$CORES" >/dev/null
fi
BUILD=$(cd "$BUILD" && pwd)
CLI="$BUILD/kestor/cli/kestor-cli"
GUI="$BUILD/kestor/gui/KESTOR"
GEN="$BUILD/bench/shop_data"
LIMITS="$BUILD/bench/codec_limits"
[[ -x "$CLI" && -x "$GUI" && -x "$GEN" && -x "$LIMITS" ]] ||
  { echo "compare.sh: kestor-cli, KESTOR, shop_data or codec_limits missing in $BUILD" >&2; exit 1; }
# The desktop program's unattended run, as the nightly job starts it: no
# screen (the program draws off screen), its backup drive E: mapped.
mkdir -p "$WORK/xdg" && chmod 700 "$WORK/xdg"
desktop() {  # desktop DATA TARGET-DIR
  echo "cd $1 && KESTOR_DRIVES='C=/;E=$2' XDG_RUNTIME_DIR=$WORK/xdg env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $GUI '/PATH=E:\\BACKUP\\'"
}
BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
# kestor-cli takes a backup path of at most 60 characters (the path field).
if ((${#WORK} > 48)); then
  echo "compare.sh: --work $WORK is too long for a backup path; choose a shorter one" >&2
  exit 2
fi

# ---- measuring ---------------------------------------------------------------
# run NAME SETUP COMMAND: SETUP runs untimed, COMMAND under /usr/bin/time; the
# wall time goes to $WORK/t/NAME, the CPU time (user + system, all processes
# and threads) to $WORK/c/NAME, the max RSS (KB) to $WORK/m/NAME.
rm -rf "$WORK/t" "$WORK/c" "$WORK/m"
mkdir -p "$WORK/t" "$WORK/c" "$WORK/m"
run() {
  local name=$1 setup=$2 cmd=$3
  bash -c "$setup"
  if ! /usr/bin/time -f "%e %M %U %S" -o "$WORK/time.out" bash -c "$cmd" >"$WORK/cmd.out" 2>&1; then
    echo "compare.sh: failed: $cmd" >&2
    cat "$WORK/cmd.out" >&2
    exit 1
  fi
  read -r secs kb user sys <"$WORK/time.out"
  echo "$secs" >>"$WORK/t/$name"
  awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}' >>"$WORK/c/$name"
  echo "$kb" >>"$WORK/m/$name"
}
median() { sort -g "$WORK/${2:-t}/$1" | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
spread() { sort -g "$WORK/t/$1" | awk 'NR==1{lo=$1} {hi=$1} END {printf "%.2f-%.2f", lo, hi}'; }
maxrss() { sort -g "$WORK/m/$1" | tail -1 | awk '{printf "%.1f", $1/1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }
# check VALUE OP LIMIT: "met" or "missed"
check() { awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {ok = (op=="<=") ? v<=l : v>=l; print ok ? "met" : "MISSED"}'; }

# ---- data --------------------------------------------------------------------
for mb in $SIZES; do
  d="$WORK/d$mb"
  if [[ ! -f "$d/.made" ]]; then
    rm -rf "$d"
    "$GEN" "$d" "$mb" >/dev/null
    "$CLI" init --data "$d" --yes --quiet >/dev/null
    touch "$d/.made"
  fi
done
# Very compressible tables (rows repeated over and over) of the largest size:
# the encoder is fast there, and a backup is only as fast as the rest of its
# work (reading, hashing, writing) spread over the cores.
RMB=${SIZES##* }
RD="$WORK/rep$RMB"
if [[ ! -f "$RD/.made" ]]; then
  rm -rf "$RD"
  "$GEN" "$RD" "$RMB" repeated >/dev/null
  "$CLI" init --data "$RD" --yes --quiet >/dev/null
  touch "$RD/.made"
fi

echo "compare.sh: $CORES cores, $RUNS runs per command, sizes $SIZES MB, kestor-cli built $BUILD_TYPE" >&2
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
echo "compare.sh: load before: $LOAD_BEFORE" >&2

# The sizes take turns round by round, so a change in the machine's load
# falls on every size alike and the growth figures stay fair.
for mb in $SIZES; do cat "$WORK/d$mb"/*.TPS >/dev/null; done  # all in the page cache
for ((i = 1; i <= RUNS; i++)); do
  rfiles=$(cd "$RD" && ls STOCK*.TPS | tr '\n' ' ')
  run "kcr" "rm -rf $WORK/kr-rep" "$CLI backup --data $RD --to $WORK/kr-rep --yes --quiet && sync -f $WORK/kr-rep"
  run "pigzr" "rm -f $WORK/rep.tar.gz" "cd $RD && tar -cf - $rfiles | pigz -p $CORES >$WORK/rep.tar.gz && sync -f $WORK/rep.tar.gz"
  # A run refused at once (its drive is not mapped): what starting costs.
  run "idle" "true" "$(desktop "$WORK" /nonexistent | sed 's/E:/Q:/') || true"
  run "cidle" "true" "$CLI backup --data $WORK/nonexistent --to $WORK/nonexistent --yes --quiet || true"
  for mb in $SIZES; do
    echo "compare.sh: round $i of $RUNS, $mb MB" >&2
    d="$WORK/d$mb"
    K="$WORK/k$mb" N="$WORK/n$mb" R="$WORK/r$mb" X="$WORK/x$mb" B="$WORK/b$mb" C="$WORK/c$mb"
    D="$WORK/g$mb"
    TGZ="$WORK/t$mb.tar.gz" TAR="$WORK/t$mb.tar" PGZ="$WORK/p$mb.tar.gz"
    # tar gets the files kestor-cli backs up: the tables, not the utility's own.
    files=$(cd "$d" && ls STOCK*.TPS | tr '\n' ' ')
    run "kn.$mb" "rm -rf $N" "$CLI backup --data $d --to $N --no-compress --yes --quiet && sync -f $N"
    run "tar.$mb" "rm -f $TAR" "cd $d && tar -cf $TAR $files && sync -f $TAR"
    run "copy.$mb" "rm -rf $C && mkdir -p $C" "cd $d && cp $files $C/ && sync -f $C"
    if ((i == RUNS)); then  # once: the slowest level, for its size
      run "kb.$mb" "rm -rf $B" "$CLI backup --data $d --to $B --level best --yes --quiet && sync -f $B"
    fi
    run "kd.$mb" "rm -rf $D && mkdir -p $D" "$(desktop "$d" "$D") && sync -f $D"
    # The compressed set is the newest, so its restore asks nothing.
    run "kc.$mb" "rm -rf $K" "$CLI backup --data $d --to $K --yes --quiet && sync -f $K"
    run "tgz.$mb" "rm -f $TGZ" "cd $d && tar -czf $TGZ $files && sync -f $TGZ"
    run "pigz.$mb" "rm -f $PGZ" "cd $d && tar -cf - $files | pigz -p $CORES >$PGZ && sync -f $PGZ"
    run "kr.$mb" "rm -rf $R && mkdir -p $R" "$CLI restore --data $d --from $K --to $R --yes --quiet && sync -f $R"
    run "xzf.$mb" "rm -rf $X && mkdir -p $X" "tar -C $X -xzf $TGZ && sync -f $X"
    run "kv.$mb" "true" "$CLI verify --data $d --from $K --yes --quiet"
    run "gzt.$mb" "true" "gzip -t $TGZ"
    # The encoder alone on the same chunks, all cores, in memory.
    (cd "$d" && "$LIMITS" $files) >"$WORK/limits.out"
    read -r ld li lz lv lzv lc lcc < <(sed 's/[a-z0-9_]*=//g' "$WORK/limits.out")
    echo "$ld" >>"$WORK/t/lim_d.$mb"
    echo "$li" >>"$WORK/t/lim_i.$mb"
    echo "$lz" >>"$WORK/t/lim_z.$mb"
    echo "$lc" >>"$WORK/t/lim_v.$mb"
    echo "$lcc" >>"$WORK/c/lim_v.$mb"
    echo "$lv $lzv" >"$WORK/ref.$mb"
  done
done
setsize() { stat -c %s "$1"/*.BKP | awk '{s += $1} END {print s}'; }  # the volumes' bytes
for mb in $SIZES; do
  d="$WORK/d$mb" K="$WORK/k$mb" R="$WORK/r$mb"
  # The last restore must be the data itself.
  for f in "$d"/STOCK*.TPS; do
    cmp -s "$f" "$R/$(basename "$f")" || { echo "compare.sh: restored $(basename "$f") differs" >&2; exit 1; }
  done
  echo "$(setsize "$K") $(stat -c %s "$WORK/t$mb.tar.gz") $(stat -c %s "$WORK/p$mb.tar.gz") $(setsize "$WORK/b$mb")" >"$WORK/size.$mb"
done
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- report ------------------------------------------------------------------
echo
echo "Machine: $CORES cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), kestor-cli $BUILD_TYPE, $RUNS runs each; time: wall-clock seconds, median (min-max); CPU: median seconds of user + system time; load average $LOAD_BEFORE before, $LOAD_AFTER after."
for mb in $SIZES; do
  read -r ksize gsize psize bsize <"$WORK/size.$mb"
  read -r fsize zsize <"$WORK/ref.$mb"
  echo
  echo "### $mb MB ($(ls "$WORK/d$mb"/STOCK*.TPS | wc -l) table files)"
  echo
  echo "| kestor-cli | time | CPU | peer | time | CPU | kestor / peer | target | | kestor max RSS |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  row() {  # row KESTOR-LABEL KEY PEER-LABEL PEER-KEY OP LIMIT
    local r; r=$(ratio "$(median "$2.$mb")" "$(median "$4.$mb")")
    echo "| $1 | $(median "$2.$mb") ($(spread "$2.$mb")) | $(median "$2.$mb" c) | $3 | $(median "$4.$mb") ($(spread "$4.$mb")) | $(median "$4.$mb" c) | $r | $5 $6 | $(check "$r" "$5" "$6") | $(maxrss "$2.$mb") MB |"
  }
  row "backup" kc "tar -czf" tgz "<=" 0.50
  row "backup" kc "tar -cf - \\| pigz -p $CORES" pigz "<=" 0.60
  row "backup --no-compress" kn "tar -cf" tar "<=" 1.30
  row "restore --to" kr "tar -xzf" xzf "<=" 0.25
  row "restore --to" kr "cp, synced" copy "<=" 1.40
  row "verify" kv "gzip -t" gzt "<=" 0.30
  row "verify" kv "inflate + SHA-256, all cores" lim_v "<=" 1.25
  echo
  echo "| desktop program | time | CPU | the same engine | time | CPU | ratio | target | | max RSS |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  row "KESTOR '/PATH=E:\\BACKUP\\'" kd "kestor-cli backup" kc "<=" 1.15
  echo
  r=$(awk -v a="$ksize" -v b="$zsize" 'BEGIN {printf "%.3f", a/b}')
  rb=$(awk -v a="$bsize" -v b="$zsize" 'BEGIN {printf "%.3f", a/b}')
  rg=$(awk -v a="$ksize" -v b="$gsize" 'BEGIN {printf "%.3f", a/b}')
  echo "Compressed size: volumes $ksize bytes (normal), $bsize bytes (--level best, one run: $(median "kb.$mb") s, max RSS $(maxrss "kb.$mb") MB);"
  echo "the same set with zlib-6 images $zsize bytes; tar -czf (gzip -6) $gsize bytes, pigz $psize bytes."
  echo "normal / zlib-6 reference = $r (target <= 1.03: $(check "$r" "<=" 1.03)); best / zlib-6 reference = $rb"
  echo "(target <= 0.93: $(check "$rb" "<=" 0.93)); normal / gzip -6 = $rg."
  if [[ "$fsize" != "$ksize" ]]; then
    echo "(codec_limits puts the normal set at $fsize bytes, not $ksize: the reference may be off.)"
  fi
  echo
  echo "What the machine allows (medians): the encoder alone on all cores, in memory, deflates these"
  echo "chunks in $(median "lim_d.$mb") s (zlib 6: $(median "lim_z.$mb") s) and inflates them in $(median "lim_i.$mb") s;"
  echo "inflating them and hashing what they give and what is stored (a verify's computing) takes $(median "lim_v.$mb") s;"
  echo "a plain copy of the files, synced, takes $(median "copy.$mb") s."
  echo
  echo "| kestor-cli | time | its limit | | time / limit |"
  echo "|---|---|---|---|---|"
  limit() {  # limit LABEL KEY LIMIT-LABEL LIMIT-KEY
    echo "| $1 | $(median "$2.$mb") | $3 | $(median "$4.$mb") | $(ratio "$(median "$2.$mb")" "$(median "$4.$mb")") |"
  }
  limit "backup" kc "deflate, all cores" lim_d
  limit "backup --no-compress" kn "plain copy" copy
  limit "restore --to" kr "plain copy" copy
  limit "verify" kv "inflate + SHA-256, all cores" lim_v
done

echo
echo "### $RMB MB of very compressible tables (rows repeated)"
echo
echo "| kestor-cli | time | CPU | CPU / time | peer | time | CPU | kestor / peer | target | |"
echo "|---|---|---|---|---|---|---|---|---|---|"
r=$(ratio "$(median kcr)" "$(median pigzr)")
echo "| backup | $(median kcr) ($(spread kcr)) | $(median kcr c) | $(ratio "$(median kcr c)" "$(median kcr)") | tar -cf - \\| pigz -p $CORES | $(median pigzr) ($(spread pigzr)) | $(median pigzr c) | $r | <= 0.60 | $(check "$r" "<=" 0.60) |"
echo "(volumes $(setsize "$WORK/kr-rep") bytes, pigz $(stat -c %s "$WORK/rep.tar.gz") bytes; CPU / time is the number of cores kept busy.)"

set -- $SIZES
if (($# >= 2)); then
  echo
  echo "### Growth with the data size"
  echo
  echo "Median wall-clock seconds, and in brackets median CPU seconds (user + system of all"
  echo "processes and threads), which a busy machine disturbs less."
  echo
  header="| command |"; line="|---|"
  for mb in $SIZES; do header+=" $mb MB |"; line+="---|"; done
  last=${!#}; prev=${@:$#-1:1}
  limit=$(awk -v a="$last" -v b="$prev" 'BEGIN {print 1.1 * a / b}')
  echo "$header $last / $prev MB wall | CPU | target |"
  echo "$line---|---|---|"
  for key in kc kd kn kr kv tgz pigz tar xzf gzt copy; do
    case $key in
      kc) label="kestor-cli backup" ;; kd) label="KESTOR /PATH" ;; kn) label="kestor-cli backup --no-compress" ;;
      kr) label="kestor-cli restore" ;; kv) label="kestor-cli verify" ;;
      tgz) label="tar -czf" ;; pigz) label="tar \\| pigz -p $CORES" ;; tar) label="tar -cf" ;;
      xzf) label="tar -xzf" ;; gzt) label="gzip -t" ;; copy) label="cp, synced" ;;
    esac
    out="| $label |"
    for mb in $SIZES; do out+=" $(median "$key.$mb") ($(median "$key.$mb" c)) |"; done
    g=$(ratio "$(median "$key.$last")" "$(median "$key.$prev")")
    gc=$(ratio "$(median "$key.$last" c)" "$(median "$key.$prev" c)")
    case $key in k*) target="<= $(printf %.1f "$limit"): wall $(check "$g" "<=" "$limit"), CPU $(check "$gc" "<=" "$limit")" ;; *) target="" ;; esac
    echo "$out $g | $gc | $target |"
  done
fi
echo
echo "Peak memory of kestor-cli over all sizes: $(cat "$WORK"/m/k[bcnrv].* | sort -g | tail -1 | awk '{printf "%.1f", $1/1024}') MB (target <= 32 MB);"
echo "of KESTOR /PATH: $(cat "$WORK"/m/kd.* | sort -g | tail -1 | awk '{printf "%.1f", $1/1024}') MB (a run refused at once, Qt and nothing else: $(maxrss idle) MB)."
echo "A run refused at once takes $(median idle) s ($(spread idle)) in KESTOR and $(median cidle) s ($(spread cidle)) in kestor-cli."

# ---- plot --------------------------------------------------------------------
if [[ -n "$PLOT" ]]; then
  dat="$WORK/growth.dat"
  keys=(kd kc pigz tgz kr xzf copy kv gzt)
  { echo "# MB ${keys[*]}"
    for mb in $SIZES; do
      line="$mb"
      for key in "${keys[@]}"; do line+=" $(median "$key.$mb")"; done
      echo "$line"
    done; } >"$dat"
  gnuplot <<GNUPLOT
set terminal svg size 960,320 dynamic font "DejaVu Sans,11" background "white"
set output "$PLOT"
set multiplot layout 1,3 title "Median wall-clock seconds against the data size ($CORES cores, $RUNS runs, synced)"
set xlabel "MB of table files"
set ylabel "seconds"
set key top left
set grid
set yrange [0:*]
set xrange [0:*]
set title "backup"
plot "$dat" using 1:2 with linespoints title "KESTOR /PATH", \
     "" using 1:3 with linespoints title "kestor-cli backup", \
     "" using 1:4 with linespoints title "tar | pigz -p $CORES", \
     "" using 1:5 with linespoints title "tar -czf"
set title "restore"
plot "$dat" using 1:6 with linespoints title "kestor-cli restore", \
     "" using 1:7 with linespoints title "tar -xzf", \
     "" using 1:8 with linespoints title "cp, synced"
set title "verify"
plot "$dat" using 1:9 with linespoints title "kestor-cli verify", \
     "" using 1:10 with linespoints title "gzip -t"
unset multiplot
GNUPLOT
  echo
  echo "Plot: $PLOT"
fi
