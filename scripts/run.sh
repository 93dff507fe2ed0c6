#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the given
# arguments: none for the window, MASTER MIRROR [options] for an unattended mirror.
# What the build does goes to standard error, so the program's own standard
# output stays clean.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build-release.sh"
program="$(cat "$root/build/release/qormirror-path")"
exec "$program" "$@"
