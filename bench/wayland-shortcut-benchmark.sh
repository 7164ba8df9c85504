#!/usr/bin/env bash
# Key press to the capture UI on the screen, on the headless GNOME Wayland
# session, for Kivo Vesk beside GNOME's own screenshot UI and Flameshot:
#   bench/wayland-shortcut-benchmark.sh BUILD [runs]
# (a build with the benchmarks: scripts/build --bench). As root it first
# installs the peers it compares against, never through install-deps:
# flameshot, and xwayland, since on GNOME Flameshot always runs as an X11
# client (it sets Qt's xcb platform itself there); then it runs itself in
# scripts/wayland-session with the shell's Xwayland, as a GNOME desktop has.
# In the session: Kivo Vesk and the Flameshot daemon run; GNOME custom
# shortcuts (gsettings, gsd-media-keys) bind Ctrl+Shift+4 to `kivo-vesk
# capture area`, Ctrl+Shift+7 to `flameshot gui` and Ctrl+Shift+9 to `touch
# STAMP` (the floor: the least any command started by a shortcut costs);
# Print is GNOME's own screenshot UI. bench/WaylandShortcutBenchmark presses
# each in turn and times from the key going down to the first frame on the
# screen that shows the UI (see there). Prints each run, then medians and ranges.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")

if [ -z "${KIVO_WAYLAND_SESSION:-}" ]; then
  build=$(readlink -f "${1:?usage: wayland-shortcut-benchmark.sh BUILD [runs]}")
  runs=${2:-10}
  peers=(flameshot xwayland)
  missing=()
  for p in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 \
      || echo "wayland-shortcut-benchmark: could not install ${missing[*]}" >&2
  fi
  for program in "$build/KivoVeskApp/kivo-vesk" "$build/bench/WaylandShortcutBenchmark"; do
    [ -x "$program" ] || { echo "wayland-shortcut-benchmark: $program is missing (scripts/build --bench)" >&2; exit 2; }
  done
  export KIVO_WAYLAND_EXTRA_PROGRAMS=$build/KivoVeskApp/kivo-vesk:$build/bench/WaylandShortcutBenchmark
  KIVO_WAYLAND_XWAYLAND=yes exec "$here/../scripts/wayland-session" "$0" in-session "$runs"
fi

# --- in the session ----------------------------------------------------------
runs=${2:-10}
IFS=: read -r app driver <<<"$KIVO_WAYLAND_EXTRA_PROGRAMS"
work=$(mktemp -d)
pids=()
finish() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"; }
trap finish EXIT
wait_owned() { gdbus wait --session --timeout 90 "$1" || { echo "$1 did not come up" >&2; return 1; }; }

QT_QPA_PLATFORM=wayland "$app" >"$work/app.log" 2>&1 &
pids+=($!)
wait_owned dev.kivo.KivoVesk || exit 1
tools=("Kivo Vesk=Control_L+Shift_L+4" "GNOME screenshot UI=Print")
if [ "${KIVO_BENCH_FLAMESHOT:-1}" = 1 ] && command -v flameshot >/dev/null && [ -n "${DISPLAY:-}" ]; then
  # Warm, as Kivo Vesk is: its daemon runs, and `flameshot gui` asks it.
  flameshot >"$work/flameshot.log" 2>&1 &
  pids+=($!)
  wait_owned org.flameshot.Flameshot || { cat "$work/flameshot.log" >&2; exit 1; }
  tools+=("Flameshot=Control_L+Shift_L+7")
else
  echo "wayland-shortcut-benchmark: no Flameshot, or no Xwayland for it (run as root once to install them)" >&2
fi
tools+=("floor=Control_L+Shift_L+9")

folder=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings
entry=org.gnome.settings-daemon.plugins.media-keys.custom-keybinding
shortcut() { # id, command, binding
  gsettings set $entry:$folder/$1/ name "\"$1\""
  gsettings set $entry:$folder/$1/ command "\"$2\""
  gsettings set $entry:$folder/$1/ binding "\"$3\""
}
shortcut kivo-vesk-capture-area "'$app' capture area" '<Primary><Shift>4'
shortcut bench-flameshot "flameshot gui" '<Primary><Shift>7'
shortcut bench-floor "touch '$work/stamp'" '<Primary><Shift>9'
gsettings set org.gnome.settings-daemon.plugins.media-keys custom-keybindings \
  "['$folder/kivo-vesk-capture-area/', '$folder/bench-flameshot/', '$folder/bench-floor/']"
/usr/libexec/gsd-media-keys >"$work/media-keys.log" 2>&1 &
pids+=($!)
wait_owned org.gnome.SettingsDaemon.MediaKeys || exit 1

"$driver" --runs "$runs" --app-log "$work/app.log" --stamp "$work/stamp" "${tools[@]}"
status=$?
tail -n 30 "$work/app.log" "$work/media-keys.log" "$work"/flameshot.log >&2
exit "$status"
