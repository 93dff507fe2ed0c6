#!/usr/bin/env bash
# Benchmark of QOR Mirror against cp -a, rsync -a --delete and diff -rq.
#
#   bench/run.sh [--quick] [--keep] [--workdir DIR] [--runs N] [--output FILE]
#   bench/run.sh --fixed-cost [--runs N]   the engine and the program on a tree of one file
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
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
runner="${QOR_BENCH_RUNNER:-auto}"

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

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target qor_headless qor_scan_sort -j2 >/dev/null

qormirror="$build/app/qormirror"
program=()
if [ "$runner" != headless ]; then
  if cmake --build "$build" --target qormirror -j2 >/dev/null 2>&1 && [ -x "$qormirror" ]; then
    program=(--qormirror "$qormirror")
  elif [ "$runner" = qormirror ]; then
    echo "qormirror does not build; set QOR_BENCH_RUNNER=headless to time the engine alone" >&2
    exit 1
  fi
fi

exec python3 -B "$root/bench/bench.py" \
  --headless "$build/bench/qor_headless" --scan-sort "$build/bench/qor_scan_sort" \
  "${program[@]}" "$@"
