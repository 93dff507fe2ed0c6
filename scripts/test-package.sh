#!/usr/bin/env bash
# Installs a package made by scripts/package.sh onto this machine with apt-get,
# checks it as a user meets it, and removes it again:
#   scripts/test-package.sh PACKAGE.deb
# Checks the package's dependencies and files; one unattended mirror by the
# installed program as a user who cannot write its folder (nobody, when run as
# root), with its log in that user's state folder; the manual page (found by
# man, formatted without warnings, naming every option --help names); the bash
# completion (found by bash-completion, completing options, values and
# directories); the window's settings file in $XDG_CONFIG_HOME/qormirror/;
# the copyright (Debian's machine-readable format) and the
# changelog (Debian's format, the package's version); the example systemd
# units (verified by systemd); and that apt-get remove leaves none of the
# package's files behind.
#
# The package is installed with sudo when not run as root. A qormirror package
# already installed is not replaced (the test would remove it) unless CI=true.
# Two runs at once on one machine wait for each other.
set -euo pipefail
deb="$(realpath "$1")"
scratch="$(mktemp -d)"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }
installed() { dpkg-query -W -f='${db:Status-Abbrev}' qormirror 2>/dev/null | grep -q '^ii'; }
ours=false
cleanup() {
  if $ours && installed; then apt_get remove qormirror >/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

# --- The package's metadata and files.
package="$(dpkg-deb -f "$deb" Package)"
version="$(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
for runtime in libqt6widgets6 libicu; do
  grep -q "$runtime" <<<"$depends" || fail "Depends lacks $runtime: $depends"
done
contents="$(dpkg-deb -c "$deb")"
doc=usr/share/doc/qormirror
for file in usr/bin/qormirror usr/bin/qormirror-window usr/share/applications/qormirror.desktop \
  usr/share/icons/hicolor/scalable/apps/qormirror.svg \
  usr/share/icons/hicolor/256x256/apps/qormirror.png usr/share/man/man1/qormirror.1.gz \
  usr/share/bash-completion/completions/qormirror "$doc/copyright" "$doc/changelog.gz" \
  "$doc/examples/qormirror-mirror.service" "$doc/examples/qormirror-mirror.timer"; do
  grep -q " ./$file\$" <<<"$contents" || fail "no $file in the package"
done

# --- Installed onto the machine as a user installs it.
exec 9>/tmp/qormirror-package-test.lock
flock 9
if installed && [ "${CI:-}" != true ]; then
  fail "a qormirror package is installed on this machine, which this test would replace and remove; remove it first (apt-get remove qormirror), or run with CI=true"
fi
ours=true
apt_get install "$deb" >/dev/null
program=/usr/bin/qormirror
files="$(dpkg -L qormirror)"

# --- One unattended mirror by the installed program. A tree owned by root and
# readable by everyone; a mirror and a home for nobody.
mkdir -p "$scratch/master/photos" "$scratch/mirror" "$scratch/state" "$scratch/home"
chmod 0755 "$scratch" # the user who runs the program must reach it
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

# --- The installed window keeps its settings in the user's configuration
# folder: started on Qt's offscreen platform and closed by SIGTERM once it
# handles that signal (a close request, which saves the settings).
"${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen \
  HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" "$program" 2>"$scratch/window-errors" &
window=$!
for _ in $(seq 300); do
  mask="$(awk '/^SigCgt:/ { print $2 }' "/proc/$window/status" 2>/dev/null || true)"
  [ -n "$mask" ] && (((0x$mask >> 14) & 1)) && break # bit 15, SIGTERM, counted from 1
  sleep 0.1
done
kill -TERM "$window" 2>/dev/null || true
status=0
wait "$window" || status=$?
[ "$status" -eq 0 ] || fail "the window ended with $status: $(cat "$scratch/window-errors")"
[ -f "$scratch/home/config/qormirror/Options.cfg" ] ||
  fail "the window's settings are not in \$XDG_CONFIG_HOME/qormirror/: $(find "$scratch/home" -name Options.cfg)"
[ ! -e "$(dirname "$program")/Options.cfg" ] || fail "settings beside the installed program"

# --- The manual page names every option --help names. The options are read
# here from the lines of the usage indented by at most four spaces that start
# with / or - (MODE=n is named as "/MODE="), and the dash words of its
# "qormirror ..." lines.
usage="$("$program" --help)"
mapfile -t options < <(
  grep -E '^ {1,4}[/-]' <<<"$usage" | sed -E 's/^ +//; s/  .*//' | tr ',|' '  ' |
    tr ' ' '\n' | grep -E '^[/-]' | sed -E 's/=.*/=/'
  grep -E '^ +qormirror ' <<<"$usage" | tr ' ' '\n' | grep -E '^-'
)
[ ${#options[@]} -ge 5 ] || fail "too few options read from --help: ${options[*]}"
page="$(man -w qormirror)"
[ "$page" = /usr/share/man/man1/qormirror.1.gz ] || fail "man finds $page, not the package's page"
man --warnings -l "$page" 2>"$scratch/man-warnings" >/dev/null
[ ! -s "$scratch/man-warnings" ] || fail "the manual page formats with warnings: $(cat "$scratch/man-warnings")"
text="$(MANWIDTH=200 man --nh --nj qormirror 2>/dev/null)"
for option in "${options[@]}"; do
  grep -qF -- "$option" <<<"$text" || fail "the manual page does not name $option"
done
grep -qF "$("$program" --version | tr -d '\n')" <<<"$text" ||
  fail "the manual page is not of $("$program" --version)"

# --- Bash completion, loaded as an interactive bash loads it on the first Tab.
# Each case is a command line and the words its Tab offers, separated by ";"
# (all of them, or with "among" one of them); the words of a line are split as
# bash splits them ("=" is a word of its own).
mkdir -p "$scratch/tree/master" "$scratch/tree/mirror"
touch "$scratch/tree/manual.txt"
cases=(
  "qormirror /APP|/APPEND "
  "qormirror /MODE=|0;1;2;3"
  "qormirror /DOS=T|TRUE"
  "qormirror /case=f|FALSE"
  "qormirror --vers|--version "
  "qormirror $scratch/tree/ma|$scratch/tree/master"
  "qormirror $scratch/tree/master $scratch/tree/m|$scratch/tree/master;$scratch/tree/mirror"
)
# Every option is offered for its name less its last letter.
for option in "${options[@]}"; do
  [[ $option == *= ]] && expected=$option || expected="$option "
  cases+=("qormirror ${option:0:${#option}-1}|$expected|among")
done
printf '%s\n' "${cases[@]}" >"$scratch/completion-cases"
bash --norc --noprofile -s "$scratch/completion-cases" <<'EOF' || fail "bash completion (above)"
set -uo pipefail
set -f # the command lines are split into words, never expanded
source /usr/share/bash-completion/bash_completion
__load_completion qormirror || { echo "bash-completion does not find qormirror's completion" >&2; exit 1; }
[[ $(complete -p qormirror) == *"-F "* ]] || { echo "no completion function for qormirror" >&2; exit 1; }
function=$(complete -p qormirror | sed -E 's/.*-F ([^ ]+).*/\1/')
failed=0
while IFS='|' read -r line expected among; do
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=()
  for word in $line; do
    if [[ $word == /*=* ]]; then COMP_WORDS+=("${word%%=*}" "=" ${word#*=}); else COMP_WORDS+=("$word"); fi
  done
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" qormirror "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  # A trailing space of a reply (a whole option, not waiting for a value) counts.
  if [[ -n $among ]]; then
    printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$expected" && continue
  else
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd';')
    [[ $got == "$(tr ';' '\n' <<<"$expected" | sort | paste -sd';')" ]] && continue
  fi
  echo "completing '$line': '$(printf '%s;' "${COMPREPLY[@]}")', expected ${among:+among them }'$expected'" >&2
  failed=1
done <"$1"
exit $failed
EOF

# --- Copyright and changelog where Debian places them, in Debian's formats.
/usr/bin/python3 - "/$doc/copyright" <<'EOF' || fail "the copyright file (above)"
import sys
from debian import copyright
with open(sys.argv[1]) as f:
    parsed = copyright.Copyright(f, strict=True)  # raises on any paragraph not of the format
paragraph = parsed.find_files_paragraph("usr/bin/qormirror")
assert paragraph is not None, "no Files paragraph covers the program"
assert paragraph.copyright, "the program's paragraph names no copyright holder"
text = paragraph.license.text or "".join(
    p.license.text for p in parsed.all_license_paragraphs() if p.license.synopsis == paragraph.license.synopsis)
assert text.strip(), f"no text for the license {paragraph.license.synopsis}"
EOF
zcat "/$doc/changelog.gz" >"$scratch/changelog"
changed="$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" || fail "the changelog is not in Debian's format"
[ "$changed" = "$version" ] || fail "the changelog's last version is $changed, the package's $version"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Source)" = "$package" ] ||
  fail "the changelog is not of the package $package"

# --- The example units, as a system's and as a user's manager reads them.
mkdir -p "$scratch/units" "$scratch/runtime"
chmod 0700 "$scratch/runtime"
cp "/$doc/examples/"qormirror-mirror.* "$scratch/units/"
for manager in --system --user; do
  XDG_RUNTIME_DIR="$scratch/runtime" systemd-analyze "$manager" verify --man=no \
    "$scratch/units/qormirror-mirror.service" "$scratch/units/qormirror-mirror.timer" \
    >"$scratch/verify" 2>&1 || fail "systemd-analyze $manager verify: $(cat "$scratch/verify")"
  [ ! -s "$scratch/verify" ] || fail "systemd-analyze $manager verify: $(cat "$scratch/verify")"
done

# --- apt-get remove leaves nothing of the package behind.
apt_get remove qormirror >/dev/null
ours=false
state="$(dpkg-query -W -f='${db:Status-Abbrev}' qormirror 2>/dev/null || true)"
[[ -z $state || $state == un* ]] || fail "after apt-get remove the package is in state '$state'"
while IFS= read -r path; do
  [ -d "$path" ] && continue # shared folders such as /usr/share/man/man1 stay
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after apt-get remove"
done <<<"$files"
# Its own folder goes too, so nothing was written into it after the install.
[ ! -e "/$doc" ] || fail "/$doc is left after apt-get remove: $(ls -A "/$doc")"
echo "package test: $(basename "$deb") installed with apt-get; a mirror by the installed program;" \
  "the window's settings in ~/.config/qormirror; manual page, completion, copyright, changelog" \
  "and systemd units checked; removed without a trace"
