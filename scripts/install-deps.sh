#!/usr/bin/env bash
# Installs what the build, the tests, the package and the benchmark need, and only
# what is missing (dpkg-dev and file: CPack's dependency list for the package;
# mingw-w64, Wine and GoogleTest's sources: the Windows build and its tests).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev googletest
  g++-mingw-w64-x86-64-posix wine wine64
  libicu-dev qt6-base-dev libgl-dev fonts-dejavu-core
  rsync diffutils coreutils time python3 xauth
  dpkg-dev file
)

# With --demo also what scripts/xvfb-demo.sh needs: a virtual X server, a
# driver of keys and clicks, and screenshots.
if [ "${1:-}" = "--demo" ]; then
  packages+=(xvfb xdotool imagemagick x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
