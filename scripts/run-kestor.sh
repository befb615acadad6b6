#!/usr/bin/env bash
# Builds KESTOR and runs it on the sample data directory (made on first use:
# a few sample shop tables and empty log tables). Arguments are passed on to
# KESTOR, e.g.  scripts/run-kestor.sh '/PATH=C:\tmp\kestor-backup\'
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install-deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target KESTOR kestor_sample_data
DATA=${KESTOR_DATA:-$ROOT/sample-data}
"$BUILD/kestor/data/kestor-sample-data" "$DATA"
if [[ -z "${XDG_RUNTIME_DIR:-}" || ! -d "${XDG_RUNTIME_DIR}" ]]; then
  export XDG_RUNTIME_DIR=$(mktemp -d /tmp/kestor-xdg.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
cd "$DATA"
exec "$ROOT/$BUILD/kestor/gui/KESTOR" "$@"
