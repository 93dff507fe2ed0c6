#!/usr/bin/env bash
# Benchmark of the mirror engine against cp -a, rsync -a --delete and diff -rq.
#
#   bench/run.sh [--quick] [--keep] [--workdir DIR]
#
# Builds the Release programs in build/bench, builds its own trees in a temporary
# directory (under $TMPDIR or /tmp), times every tool side by side and prints the
# figures as Markdown tables; progress goes to standard error. The trees are then
# removed in the background (a later run waits for that), or kept with --keep.
# --quick uses small trees for a smoke run.
#
# Which program runs the jobs is the one variable QOR_BENCH_RUNNER:
#   auto      (default) the unattended program qormirror when it builds, else qor_headless
#   qormirror the unattended program (window/, Qt on the offscreen platform)
#   headless  the engine driver bench/qor_headless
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

qormirror="$build/window/qormirror"
if [ "$runner" != headless ]; then
  if cmake --build "$build" --target qormirror -j2 >/dev/null 2>&1 && [ -x "$qormirror" ]; then
    runner=qormirror
  elif [ "$runner" = qormirror ]; then
    echo "qormirror does not build; set QOR_BENCH_RUNNER=headless to use the engine driver" >&2
    exit 1
  else
    runner=headless
  fi
fi

export QT_QPA_PLATFORM=offscreen
exec python3 -B "$root/bench/bench.py" --runner "$runner" \
  --headless "$build/bench/qor_headless" --scan-sort "$build/bench/qor_scan_sort" \
  --qormirror "$qormirror" "$@"
