#!/usr/bin/env bash
# Installs what is missing and builds the program's Release build folder, saying
# each step and showing the build's own progress, all on standard error:
#   scripts/build-release.sh [BUILD_DIR [TARGET...]]
# BUILD_DIR defaults to build/release (the folder scripts/run.sh starts the
# program from and scripts/package.sh packs); without TARGETs everything is
# built. Standard output stays empty: the callers' own output is theirs. The
# path of the program built is in BUILD_DIR/qormirror-path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "${1:-$root/build/release}")"
shift $(($# > 0 ? 1 : 0))
say() { echo "qormirror build: $*" >&2; }

say "checking the packages the build needs (scripts/install-deps.sh)"
"$root/scripts/install-deps.sh" >&2
if [ -f "$dir/CMakeCache.txt" ]; then
  say "configuring ${dir#"$root"/} (already configured: only what changed)"
  cmake "$dir" >/dev/null
else
  say "configuring ${dir#"$root"/}: Release, without tests and benchmarks"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQOR_WITH_BENCH=OFF >/dev/null
fi
say "building ${dir#"$root"/}${*:+ (}${*}${*:+)}"
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" "${targets[@]}" >&2
