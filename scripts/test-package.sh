#!/usr/bin/env bash
# Installs a package made by scripts/package.sh and runs one unattended mirror
# with the installed program, as a user who cannot write its folder (nobody,
# when run as root):
#   scripts/test-package.sh PACKAGE.deb
# The package goes into a scratch root (dpkg -x), or onto the machine with
# dpkg -i when CI=true (and is removed again). Checks the package's
# dependencies and files, the exit code, the mirror, and the log in the user's
# state folder.
set -euo pipefail
deb="$(realpath "$1")"
scratch="$(mktemp -d)"
installed=""
cleanup() {
  [ -n "$installed" ] && dpkg -r qormirror >/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

depends="$(dpkg-deb -f "$deb" Depends)"
for runtime in libqt6widgets6 libicu; do
  grep -q "$runtime" <<<"$depends" || fail "Depends lacks $runtime: $depends"
done
contents="$(dpkg-deb -c "$deb")"
for file in usr/bin/qormirror usr/bin/qormirror-window usr/share/applications/qormirror.desktop \
  usr/share/icons/hicolor/scalable/apps/qormirror.svg \
  usr/share/icons/hicolor/256x256/apps/qormirror.png; do
  grep -q " ./$file\$" <<<"$contents" || fail "no $file in the package"
done

chmod 0755 "$scratch"  # the user who runs the program must reach it
if [ "${CI:-}" = true ]; then
  dpkg -i "$deb" >/dev/null
  installed=yes
  program=/usr/bin/qormirror
else
  dpkg -x "$deb" "$scratch/root"
  program="$scratch/root/usr/bin/qormirror"
fi

# A tree owned by root and readable by everyone; a mirror and a home for nobody.
mkdir -p "$scratch/master/photos" "$scratch/mirror" "$scratch/state" "$scratch/home"
echo first >"$scratch/master/photos/a.txt"
echo notes >"$scratch/master/notes.txt"
echo old >"$scratch/mirror/old.txt"
chmod -R a+rX "$scratch/master"
# As root (CI), the program runs as nobody, for whom its folder is not writable.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$scratch/mirror" "$scratch/state" "$scratch/home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

status=0
"${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
  HOME="$scratch/home" XDG_STATE_HOME="$scratch/state" \
  "$program" "$scratch/master" "$scratch/mirror" 2>"$scratch/errors" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status: $(cat "$scratch/errors")"
[ ! -s "$scratch/errors" ] || fail "standard error of a good run: $(cat "$scratch/errors")"
diff -r "$scratch/master" "$scratch/mirror" >/dev/null || fail "the mirror differs from the master"

logs=("$scratch"/state/qormirror/*.txt)
[ ${#logs[@]} -eq 1 ] && [ -f "${logs[0]}" ] || fail "no log in the state folder"
[ "$(stat -c %a "$scratch/state/qormirror")" = 700 ] || fail "the state folder is not private"
iconv -f UTF-16 -t UTF-8 "${logs[0]}" | grep -q '^Mirror (full) finished' ||
  fail "the log does not end the job: $(iconv -f UTF-16 -t UTF-8 "${logs[0]}")"
[ -z "$(find "$(dirname "$program")" -name '*.txt')" ] || fail "a log beside the installed program"
echo "package test: $(basename "$deb") installed, one mirror made by the installed program, log in the state folder"
