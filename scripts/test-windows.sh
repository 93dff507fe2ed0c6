#!/usr/bin/env bash
# Cross-builds the libraries and the tests of core, platform, fs, settings and
# engine for 64-bit Windows with mingw-w64, then runs every test executable
# under Wine, each cases in one process. Prints how many cases ran, passed,
# were skipped (they need real Windows, and say why) and failed, and writes
# "passed failed" to BUILD_DIR/counts for the test command's totals.
#   scripts/test-windows.sh [BUILD_DIR]      (default build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/windows}
rm -f "$dir/counts"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DQOR_WITH_WINDOW=OFF -DQOR_WITH_BENCH=OFF >/dev/null
cmake --build "$dir"

# A Wine prefix of the build's own, set up before any test starts, and a
# server kept running meanwhile: a test process then starts in a fraction of a
# second. No display, no .NET or HTML engines offered for installation.
export WINEPREFIX="$PWD/$dir/wine-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
mkdir -p "$WINEPREFIX"
wineserver --kill 2>/dev/null || true
wineserver --persistent=60
trap 'wineserver --kill 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1

results="$dir/results"
rm -rf "$results"
mkdir -p "$results"
status=0
GTEST_OUTPUT="xml:$(winepath -w "$PWD/$results")\\" ctest --test-dir "$dir" --output-on-failure --timeout 900 \
  -j "$(nproc)" || status=1

# GoogleTest's report of each executable: cases run, failed, skipped. An
# executable that left no report (it crashed or hung) counts as one failure.
run=0
failed=0
skipped=0
for test in $(ctest --test-dir "$dir" -N | sed -nE 's/^ *Test +#[0-9]+: (.*)$/\1/p'); do
  report="$results/$test.xml"
  if [ ! -s "$report" ]; then
    echo "$test: no report"
    failed=$((failed + 1))
    continue
  fi
  header=$(grep -m1 '<testsuites ' "$report")
  cases=$(sed -E 's/.* tests="([0-9]+)".*/\1/' <<<"$header")
  failures=$(sed -E 's/.* failures="([0-9]+)".*/\1/' <<<"$header")
  errors=$(sed -E 's/.* errors="([0-9]+)".*/\1/' <<<"$header")
  run=$((run + cases))
  failed=$((failed + failures + errors))
  skipped=$((skipped + $(grep -c 'result="skipped"' "$report" || true)))
done
passed=$((run - failed - skipped))
echo "Windows (Wine): $run cases run, $passed passed, $skipped skipped (need real Windows), $failed failed"
echo "$((passed + skipped)) $failed" >"$dir/counts"
[ "$failed" -eq 0 ] || status=1
exit $status
