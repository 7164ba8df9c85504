#!/usr/bin/env bash
# The run path of a new user, without building: scripts/install-user into an
# empty home, scripts/install-deps --run needing no test-only module, and
# scripts/run under sudo handing the build and install to the user who ran it.
# Usage: user-install-test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A build folder holding only what install-user copies.
build="$work/build"
mkdir -p "$build/KivoVeskApp"
printf '#!/bin/sh\necho kivo-vesk\n' > "$build/KivoVeskApp/kivo-vesk"
printf '#!/bin/sh\necho kivo-vesk-send\n' > "$build/KivoVeskApp/kivo-vesk-send"
chmod 755 "$build/KivoVeskApp/kivo-vesk" "$build/KivoVeskApp/kivo-vesk-send"

echo "== install-user into an empty home"
home="$work/home"
mkdir -m 700 "$home"
if ! program=$(env -i PATH="$PATH" HOME="$home" "$source_dir/scripts/install-user" "$build" 2>"$work/install.err"); then
  fail "install-user failed: $(cat "$work/install.err")"
fi
[ "$program" = "$home/.local/bin/kivo-vesk" ] || fail "printed program '$program'"
[ -x "$home/.local/bin/kivo-vesk" ] || fail "no program in ~/.local/bin"
for size in 16x16 48x48 256x256; do
  [ -f "$home/.local/share/icons/hicolor/$size/apps/dev.kivo.KivoVesk.png" ] \
    || fail "no $size icon under ~/.local/share/icons/hicolor"
done
[ -f "$home/.local/share/icons/hicolor/scalable/apps/dev.kivo.KivoVesk-symbolic.svg" ] \
  || fail "no symbolic tray icon under ~/.local/share/icons/hicolor"
[ ! -e "$home/.local/share/icons/48x48" ] || fail "icons copied beside the theme folder (icons/48x48)"
[ -x "$home/.local/bin/kivo-vesk-send" ] || fail "no shortcut sender beside the program in ~/.local/bin"
entry="$home/.local/share/applications/dev.kivo.KivoVesk.desktop"
grep -q "^Exec=$home/.local/bin/kivo-vesk %U$" "$entry" || fail "desktop entry does not name the installed program"
grep -q "^TryExec=$home/.local/bin/kivo-vesk$" "$entry" || fail "desktop entry's TryExec does not name the installed program"
grep -q "^Exec=$home/.local/bin/kivo-vesk-send capture area$" "$entry" \
  || fail "the capture action does not name the installed sender"
grep -q "^Exec=$home/.local/bin/kivo-vesk open$" "$entry" || fail "the open action does not name the installed program"
grep -q "^Exec=kivo-vesk" "$entry" && fail "a command of the entry left without its full path"
stray=$(find "$home" ! -user "$(id -u)" | head -1)
[ -z "$stray" ] || fail "a file not owned by the user: $stray"

echo "== install-deps --run needs no test-only module"
# A python3 without moto (nor anything else).
mkdir -p "$work/nomoto"
printf '#!/bin/sh\nexit 1\n' > "$work/nomoto/python3"
chmod 755 "$work/nomoto/python3"
if ! PATH="$work/nomoto:$PATH" "$source_dir/scripts/install-deps" --run --check 2>"$work/run-deps.err"; then
  fail "install-deps --run --check asks for: $(cat "$work/run-deps.err")"
fi
if PATH="$work/nomoto:$PATH" "$source_dir/scripts/install-deps" --check 2>"$work/test-deps.err"; then
  fail "install-deps --check (the test path) did not ask for moto"
fi
grep -q "moto" "$work/test-deps.err" || fail "the test path's report does not name moto: $(cat "$work/test-deps.err")"
grep -q -- "--break-system-packages" <(sed -n '/run_packages=/,/^)/p' "$source_dir/scripts/install-deps") \
  && fail "the run packages mention pip"

echo "== scripts/run under sudo builds and installs as the user who ran sudo"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root to play sudo"
else
  # sudo itself is played by a stand-in that notes how it was asked.
  mkdir -p "$work/sudo"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/sudo-args"\n' "$work" > "$work/sudo/sudo"
  chmod 755 "$work/sudo/sudo"
  if ! SUDO_USER=kivo-someone KIVO_BUILD_DIR="$work/run-build" PATH="$work/sudo:$work/nomoto:$PATH" \
      "$source_dir/scripts/run" --help >"$work/run.out" 2>&1; then
    fail "scripts/run under sudo failed: $(cat "$work/run.out")"
  fi
  [ -f "$work/sudo-args" ] || fail "scripts/run did not hand over to the user"
  args=$(tr '\n' ' ' < "$work/sudo-args" 2>/dev/null)
  [[ "$args" == "-u kivo-someone -H "* ]] || fail "handed over as: $args"
  [[ "$args" == *" -- $source_dir/scripts/run --help "* ]] || fail "handed over as: $args"
  [ ! -e "$work/run-build" ] || fail "root built before handing over"
fi

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
