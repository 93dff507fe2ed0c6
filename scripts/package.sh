#!/usr/bin/env bash
# Builds the Debian package of the program with CPack:
#   scripts/package.sh [BUILD_DIR]
# BUILD_DIR is a build folder of this checkout, default build/release: the
# Release build scripts/run.sh makes, reused as it is (only what changed is
# built again; a folder that does not exist yet is configured as a Release build
# without tests). The package, qormirror_<version>_<arch>.deb, lands in it and
# its path is printed last, alone on standard output. Its dependencies are the
# Debian runtime packages the program links against (Qt 6 widgets, ICU, ...),
# found by dpkg-shlibdeps.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "${1:-$root/build/release}")"
"$root/scripts/build-release.sh" "$dir"
echo "qormirror build: packing ${dir#"$root"/} with CPack" >&2
rm -f "$dir"/qormirror_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/qormirror_*.deb
