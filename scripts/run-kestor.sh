#!/usr/bin/env bash
# Builds KESTOR and runs it on the sample data directory (made on first use:
# a few sample shop tables and the utility's own tables, as kestor-cli init
# makes them; a sample directory made earlier is completed).
#
# Without arguments: on a screen the frame opens; without one (no DISPLAY)
# the main job runs unattended: a backup of the sample data into
# ./sample-backup (drive E:), as  KESTOR '/PATH=E:\BACKUP\'  does.
# With arguments they are passed to KESTOR, e.g. '/PATH=E:\NIGHTLY\'.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install-deps.sh
BUILD=${BUILD_DIR:-build}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target KESTOR kestor_sample_data
DATA=${KESTOR_DATA:-$ROOT/sample-data}
BACKUP=${KESTOR_BACKUP:-$ROOT/sample-backup}
mkdir -p "$BACKUP"
"$BUILD/kestor/data/kestor-sample-data" "$DATA"
export KESTOR_DRIVES=${KESTOR_DRIVES:-"C=/;E=$BACKUP"}
if [[ -z "${XDG_RUNTIME_DIR:-}" || ! -d "${XDG_RUNTIME_DIR}" ]]; then
  export XDG_RUNTIME_DIR=$(mktemp -d /tmp/kestor-xdg.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
cd "$DATA"
args=("$@")
if ((${#args[@]} == 0)) && [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  args=('/PATH=E:\BACKUP\')
  echo "KESTOR: unattended backup of $DATA to $BACKUP/BACKUP"
fi
set +e
"$BUILD/kestor/gui/KESTOR" "${args[@]}"
rc=$?
set -e
if [[ ${args[0]:-} == /PATH* || ${args[0]:-} == /path* ]]; then
  if ((rc == 0)); then
    echo "KESTOR: backup completed:"; ls -l "$BACKUP"/*/ 2>/dev/null || ls -l "$BACKUP"
  else
    echo "KESTOR: backup did not complete (exit code $rc)"
  fi
fi
exit $rc
