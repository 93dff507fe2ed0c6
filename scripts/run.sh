#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the given
# arguments: none for the window, MASTER MIRROR [options] for an unattended mirror.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DQOR_WITH_BENCH=OFF >/dev/null
cmake --build "$root/build/release" >/dev/null
exec "$root/build/release/app/qormirror" "$@"
