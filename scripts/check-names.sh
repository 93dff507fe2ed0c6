#!/usr/bin/env bash
# Checks the naming rule of the code base (.clang-tidy, readability-identifier-
# naming) over the sources of the given folders and the headers they include
# from them (by default every folder of the product and its benchmarks), with
# clang-tidy run on the files in parallel and that check only.
#
#   scripts/check-names.sh [-p BUILD_DIR] [FOLDER...]
#
# BUILD_DIR holds the compile_commands.json of a configured build (default
# build/test, which scripts/test.sh configures). Prints each finding once (and what clang could
# not compile); exit status 1 when there is any.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/test"
if [ "${1:-}" = "-p" ]; then
  build="$(cd "$2" && pwd)"
  shift 2
fi
folders=("$@")
[ ${#folders[@]} -eq 0 ] && folders=(core platform fs settings engine control cli window app bench)

command -v clang-tidy >/dev/null || { echo "check-names: clang-tidy is missing" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] ||
  { echo "check-names: no compile_commands.json in $build (configure a build first)" >&2; exit 2; }

pattern="^$root/($(IFS='|'; echo "${folders[*]}"))/"
mapfile -t files < <(python3 -c '
import json, re, sys
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = entry["file"]
    if re.match(sys.argv[2], path) and path not in seen:
        seen.add(path)
        print(path)
' "$build/compile_commands.json" "$pattern")
[ ${#files[@]} -gt 0 ] || { echo "check-names: no sources below ${folders[*]}" >&2; exit 2; }

findings=$(printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet --header-filter="$pattern" \
    --checks='-*,readability-identifier-naming' 2>/dev/null |
  grep -E '^/.*(\[readability-identifier-naming\]$| error: )' | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "check-names: $(wc -l <<<"$findings") names break the rule (see .clang-tidy)" >&2
  exit 1
fi
echo "check-names: ${#files[@]} files below ${folders[*]} follow the naming rule"
