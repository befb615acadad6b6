#!/usr/bin/env bash
# Renders every window of KESTOR and qvrepts on the offscreen platform into
# docs/screenshots/ (or the directory given). Exits non-zero when a window is
# missing or a text in one is cut off; the pictures are written either way.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-docs/screenshots}
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target kestor_screenshots
if [[ -z "${XDG_RUNTIME_DIR:-}" || ! -d "${XDG_RUNTIME_DIR}" ]]; then
  export XDG_RUNTIME_DIR=$(mktemp -d /tmp/kestor-xdg.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
export QT_QPA_PLATFORM=offscreen
"$BUILD/tests/screens/kestor_screenshots" "$OUT"
