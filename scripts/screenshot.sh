#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture in the README: the real window on the
# offscreen platform after a Compare of two small generated directory trees.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DQOR_WITH_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target qormirror_screenshot >/dev/null
mkdir -p "$root/docs"
QT_QPA_PLATFORM=offscreen "$root/build/release/window/qormirror_screenshot" \
  "$root/docs/screenshot.png" 860 540
echo "wrote docs/screenshot.png"
