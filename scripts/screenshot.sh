#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture in the README: the real window on the
# offscreen platform after a Compare of two small generated directory trees.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build-release.sh" "$root/build/release" qormirror_screenshot
mkdir -p "$root/docs"
QT_QPA_PLATFORM=offscreen "$root/build/release/window/qormirror_screenshot" \
  "$root/docs/screenshot.png" 860 540
echo "wrote docs/screenshot.png"
