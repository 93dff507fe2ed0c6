#!/usr/bin/env bash
# Cross-builds the libraries, the tests of core, platform, fs, settings,
# engine, control and the command line, and the unattended program
# qormirror.exe for 64-bit Windows with mingw-w64, then runs every test
# executable under Wine, each cases in one process, and the program itself on
# a tree. Prints how many cases ran, passed, were skipped (they need real
# Windows, and say why) and failed, and writes "passed failed" to
# BUILD_DIR/counts for the test command's totals.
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

# The unattended program itself, qormirror.exe, as a user runs it under Wine:
# each check is one case in the counts.
program="$dir/app/qormirror.exe"
work=$(mktemp -d)
check() {  # check NAME COMMAND...: one case, passed when COMMAND succeeds
  local name=$1
  shift
  run=$((run + 1))
  if "$@"; then
    echo "qormirror.exe: $name: passed"
  else
    echo "qormirror.exe: $name: FAILED"
    failed=$((failed + 1))
  fi
}
exits_with() {  # exits_with CODE ARGS...: qormirror.exe ARGS ends with CODE
  local expected=$1 code=0
  shift
  wine "$program" "$@" >"$work/out" 2>&1 </dev/null || code=$?
  [ "$code" -eq "$expected" ] || { echo "exit $code, expected $expected:"; cat "$work/out"; return 1; }
}
mirrors_the_tree() {  # a full mirror: the copy is identical, the stale file gone, the log written
  # Folder names beyond any code page: the program must take its wide command line.
  local master="$work/mäster €" mirror="$work/mïrror ✓"
  mkdir -p "$master/sub/deeper" "$mirror/stale-dir"
  printf 'one' >"$master/a.txt"
  printf 'ünïcödé' >"$master/sub/ünïcödé.txt"
  head -c 3000000 /dev/urandom >"$master/sub/deeper/big.bin"
  printf 'old' >"$mirror/stale-dir/stale.txt"
  local logs_before
  logs_before=$(find "$dir/app" -maxdepth 1 -name '20*.txt' | wc -l)
  exits_with 0 "$(winepath -w "$master")" "$(winepath -w "$mirror")" &&
    diff -r "$master" "$mirror" &&
    [ "$(find "$dir/app" -maxdepth 1 -name '20*.txt' | wc -l)" -gt "$logs_before" ] &&
    find "$dir/app" -maxdepth 1 -name '20*.txt' -newer "$master/a.txt" -exec iconv -f UTF-16 -t UTF-8 {} + |
      grep -q 'Mirror (full) finished'
}
refuses_a_drive_root() {  # a drive of the prefix's own, Q:, is refused as the mirror unless /ROOT=FALSE
  mkdir -p "$work/drive-q" "$work/small"
  printf 'kept' >"$work/drive-q/kept.txt"
  printf 'new' >"$work/small/new.txt"
  ln -sfn "$work/drive-q" "$WINEPREFIX/dosdevices/q:"
  local result=0
  exits_with 2 "$(winepath -w "$work/small")" 'Q:\' && [ -f "$work/drive-q/kept.txt" ] || result=1
  exits_with 0 "$(winepath -w "$work/small")" 'Q:\' /ROOT=FALSE && [ -f "$work/drive-q/new.txt" ] &&
    [ ! -e "$work/drive-q/kept.txt" ] || result=1
  rm -f "$WINEPREFIX/dosdevices/q:"
  return $result
}
keeps_hard_links() {  # the names of one file in the master are one file's in the mirror too
  local master="$work/linked" mirror="$work/linked-mirror"
  mkdir -p "$master/a" "$master/b" "$mirror"
  printf 'shared' >"$master/a/one"
  ln "$master/a/one" "$master/b/two"
  printf 'single' >"$master/solo"
  exits_with 0 "$(winepath -w "$master")" "$(winepath -w "$mirror")" &&
    diff -r "$master" "$mirror" &&
    [ "$(stat -c %i "$mirror/a/one")" = "$(stat -c %i "$mirror/b/two")" ] &&
    [ "$(stat -c %h "$mirror/a/one")" -eq 2 ] && [ "$(stat -c %h "$mirror/solo")" -eq 1 ]
}
check "--version" exits_with 0 --version
check "an option not understood" exits_with 2 /NOSUCHOPTION "$(winepath -w "$work")" "$(winepath -w "$work")"
check "a mirror inside its master, refused" exits_with 2 "$(winepath -w "$work")" "$(winepath -w "$work/inside")"
check "a full mirror of a tree" mirrors_the_tree
check "the root of a drive refused as the mirror" refuses_a_drive_root
check "hard links within the master kept" keeps_hard_links
rm -rf "$work"
find "$dir/app" -maxdepth 1 -name '20*.txt' -delete

passed=$((run - failed - skipped))
echo "Windows (Wine): $run cases run, $passed passed, $skipped skipped (need real Windows), $failed failed"
echo "$((passed + skipped)) $failed" >"$dir/counts"
[ "$failed" -eq 0 ] || status=1
exit $status
