#!/usr/bin/env bash
# Installs what the build, the tests, the package and the benchmark need, and only
# what is missing (dpkg-dev and file: CPack's dependency list for the package;
# help2man: the manual page; man-db, bash-completion, python3-debian and systemd:
# the package test reads the page, completes, parses the copyright and checks
# the example units as a user's machine does;
# liburing: batches of reads through io_uring; clang-tidy: the naming rule;
# mingw-w64, Wine and GoogleTest's sources: the Windows build and its tests).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev googletest
  g++-mingw-w64-x86-64-posix wine wine64
  libicu-dev qt6-base-dev libgl-dev fonts-dejavu-core liburing-dev pkgconf
  rsync diffutils coreutils time python3 xauth
  dpkg-dev file help2man
  man-db bash-completion python3-debian systemd
  exfat-fuse fusefat exfatprogs dosfstools
)

# With --demo also what scripts/xvfb-demo.sh needs: a virtual X server, a
# driver of keys and clicks, and screenshots. With --bench also what
# `bench/run.sh --network` needs: an SSH server and client, sshfs on FUSE 3, and
# rclone to compare with.
bench=false
for option in "$@"; do
  case "$option" in
    --demo) packages+=(xvfb xdotool imagemagick x11-utils) ;;
    --bench)
      packages+=(openssh-server openssh-client sshfs fuse3 rclone)
      bench=true
      ;;
    *)
      echo "usage: $0 [--demo] [--bench]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq

# The benchmark starts an SSH server of its own on the loopback; installing
# openssh-server must not start the system's, listening on every address, as a
# side effect. While the packages install, no service may start (unless the
# system already has a policy of its own), and a newly installed ssh service
# stays disabled.
policy=/usr/sbin/policy-rc.d
new_sshd=false
if $bench && [[ " ${missing[*]} " == *" openssh-server "* ]]; then
  new_sshd=true
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  fi
fi
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
if $new_sshd && command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  "${sudo_cmd[@]}" systemctl disable --now ssh.service ssh.socket >/dev/null 2>&1 || true
fi
