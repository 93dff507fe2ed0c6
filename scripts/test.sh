#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the plain build,
# the naming rule (clang-tidy), the Debian package installed and run,
# AddressSanitizer with UndefinedBehaviorSanitizer, ThreadSanitizer for the
# channel, the worker and the controller in a build without the window (whose
# program runs the command-line tests too), the fuzz targets for a bounded
# number of inputs, and the Windows build (mingw-w64) with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
fuzz_runs=${QOR_FUZZ_RUNS:-200000}

passed=0
failed=0
run_ctest() {  # run_ctest BUILD_DIR [ctest args...]
  local dir=$1 log
  shift
  log=$(mktemp)
  local status=0
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)" "$@" | tee "$log" || status=$?
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$line" ]; then
    local total fail
    fail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - fail))
    failed=$((failed + fail))
  fi
  return $status
}

configure() {  # configure BUILD_DIR [cmake args...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir"
}

status=0

echo "== plain build"
configure build/test
run_ctest build/test || status=1

echo "== naming rule: clang-tidy over every folder of the program and its benchmarks"
if scripts/check-names.sh -p build/test; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

echo "== Debian package: built, installed with apt-get, run, its manual page, completion, documents and units checked, removed"
if scripts/package.sh build/test >/dev/null && scripts/test-package.sh build/test/qormirror_*.deb; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DQOR_SANITIZE=address -DQOR_WITH_BENCH=OFF
run_ctest build/asan || status=1

echo "== ThreadSanitizer (channel, worker, controller), without the window: its program as well"
configure build/tsan -DQOR_SANITIZE=thread -DQOR_WITH_WINDOW=OFF -DQOR_WITH_BENCH=OFF
run_ctest build/tsan -L 'concurrency|program' || status=1

echo "== fuzz targets ($fuzz_runs inputs each)"
CXX=clang++ configure build/fuzz -DQOR_FUZZ=ON -DBUILD_TESTING=OFF -DQOR_WITH_WINDOW=OFF
for fuzzer in $(find build/fuzz -type f -name 'fuzz_*' -perm -u+x | sort); do
  corpus=$(mktemp -d)
  if "$fuzzer" -runs="$fuzz_runs" -max_len=4096 "$corpus" >"$corpus.log" 2>&1; then
    echo "$(basename "$fuzzer"): $fuzz_runs inputs, no fault"
    passed=$((passed + 1))
  else
    tail -n 40 "$corpus.log"
    echo "$(basename "$fuzzer"): FAILED"
    failed=$((failed + 1))
    status=1
  fi
  rm -rf "$corpus" "$corpus.log"
done

echo "== Windows: cross-built with mingw-w64; the tests of every folder but the window, and qormirror.exe itself, under Wine"
windows_started=$(date +%s)
if scripts/test-windows.sh build/windows; then
  :
else
  status=1
fi
# The counts of the cases run under Wine (scripts/test-windows.sh writes them).
if [ -f build/windows/counts ]; then
  read -r windows_passed windows_failed <build/windows/counts
  passed=$((passed + windows_passed))
  failed=$((failed + windows_failed))
else
  failed=$((failed + 1))
fi
echo "Windows section: $(( $(date +%s) - windows_started )) s"

echo
echo "$passed passed, $failed failed"
exit $status
