#!/usr/bin/env bash
# Builds the Debian package of the program with CPack:
#   scripts/package.sh [BUILD_DIR]
# BUILD_DIR is a build folder of this checkout (default build/package, a Release
# build of the program without tests); the package, qormirror_<version>_<arch>.deb,
# lands in it and its path is printed last. Its dependencies are the Debian
# runtime packages the program links against (Qt 6 widgets, ICU, ...), found
# by dpkg-shlibdeps.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "${1:-$root/build/package}")"
"$root/scripts/install-deps.sh"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQOR_WITH_BENCH=OFF >/dev/null
fi
cmake --build "$dir" -t all
rm -f "$dir"/qormirror_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/qormirror_*.deb
