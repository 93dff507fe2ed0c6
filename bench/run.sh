#!/usr/bin/env bash
# Benchmark of QOR Mirror against cp -a, rsync -a --delete and diff -rq.
#
#   bench/run.sh [--quick] [--keep] [--workdir DIR] [--runs N] [--output FILE]
#   bench/run.sh --fixed-cost [--runs N]   the engine and the program on a tree of one file
#   bench/run.sh --network [--quick] [--delay-ms MS] [--dir-cache off|on] [--runs N]
#                [--workdir DIR] [--output FILE]
#
# Builds the Release programs in build/bench, builds its own trees in a temporary
# directory (under $TMPDIR or /tmp) and copies a system tree there, times every
# tool side by side and prints the figures as Markdown tables; progress goes to
# standard error. The trees are then removed in the background (a later run
# waits for that), or kept with --keep. --quick uses small trees for a smoke run.
#
# Each job runs with the engine alone (bench/qor_headless, through its worker
# thread) and with the program itself (qormirror, unattended), side by side.
# QOR_BENCH_RUNNER chooses:
#   auto      (default) both when qormirror builds, else the engine alone
#   qormirror both, and fail when qormirror does not build
#   headless  the engine alone
#
# With --network the program runs on a network mount made on this machine (an
# SSH server of its own on the loopback, a relay that delays each chunk, sshfs),
# against rsync, cp, diff and rclone, in both directions: see bench/network.py.
# It needs root; it installs what it needs (scripts/install-deps.sh --bench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
qormirror="$build/app/qormirror"
runner="${QOR_BENCH_RUNNER:-auto}"

configure() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
}

network=false
args=()
for arg in "$@"; do
  if [ "$arg" = --network ]; then network=true; else args+=("$arg"); fi
done

if $network; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/run.sh --network: skipped, it needs root (it mounts with FUSE and starts an" \
      "SSH server of its own)" >&2
    exit 0
  fi
  "$root/scripts/install-deps.sh" --bench
  configure
  cmake --build "$build" --target qormirror -j2 >/dev/null
  exec python3 -B "$root/bench/network.py" --qormirror "$qormirror" "${args[@]}"
fi

case "$runner" in
  auto | qormirror | headless) ;;
  *)
    echo "QOR_BENCH_RUNNER must be auto, qormirror or headless" >&2
    exit 2
    ;;
esac

"$root/scripts/install-deps.sh"
for tool in cp rsync diff python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

configure
cmake --build "$build" --target qor_headless qor_scan_sort -j2 >/dev/null

program=()
if [ "$runner" != headless ]; then
  build_log="$(cmake --build "$build" --target qormirror -j2 2>&1)" && built=true || built=false
  if $built && [ -x "$qormirror" ]; then
    program=(--qormirror "$qormirror")
  else
    # A program that does not build is news, not a reason to time nothing.
    printf '%s\n' "$build_log" | grep -E -A3 'error|FAILED' | head -20 >&2
    if [ "$runner" = qormirror ]; then
      echo "qormirror does not build; set QOR_BENCH_RUNNER=headless to time the engine alone" >&2
      exit 1
    fi
    echo "qormirror does not build: timing the engine alone" >&2
  fi
fi

exec python3 -B "$root/bench/bench.py" \
  --headless "$build/bench/qor_headless" --scan-sort "$build/bench/qor_scan_sort" \
  "${program[@]}" "${args[@]}"
