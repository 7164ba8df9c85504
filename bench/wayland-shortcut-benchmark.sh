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
# shortcuts (gsettings, gsd-media-keys) bind Ctrl+Shift+4 to `kivo-vesk-send
# capture area` (what the app writes into GNOME's shortcuts), Ctrl+Shift+6 to
# `kivo-vesk capture area` (what older versions wrote: the full program's
# second start), Ctrl+Shift+7 to `flameshot gui` and Ctrl+Shift+9 to `touch
# STAMP` (the floor: the least any command started by a shortcut costs);
# Print is GNOME's own screenshot UI. Three more shortcuts take apart what a
# second start costs, each ending in a touch of its own stamp: Ctrl+Shift+1
# a bare Qt Widgets program (bench/BareQtStart), Ctrl+Shift+2 `kivo-vesk-send
# --help` (the sender's load), Ctrl+Shift+3 `kivo-vesk --help` (the full
# program's load and Qt start, no bus). bench/WaylandShortcutBenchmark presses
# each in turn and times from the key going down to the first frame on the
# screen that shows the UI, or to the stamp's change (see there). Before that
# it prints what each program loads (libraries, the loader's relocation
# statistics) and direct starts of each timed in the session without a
# shortcut. Prints each run, then medians and ranges.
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
  programs=("$build/KivoVeskApp/kivo-vesk" "$build/bench/WaylandShortcutBenchmark" "$build/KivoVeskApp/kivo-vesk-send"
    "$build/bench/BareQtStart")
  for program in "${programs[@]}"; do
    [ -x "$program" ] || { echo "wayland-shortcut-benchmark: $program is missing (scripts/build --bench)" >&2; exit 2; }
  done
  export KIVO_WAYLAND_EXTRA_PROGRAMS=$(IFS=:; echo "${programs[*]}")
  KIVO_WAYLAND_XWAYLAND=yes exec "$here/../scripts/wayland-session" "$0" in-session "$runs"
fi

# --- in the session ----------------------------------------------------------
runs=${2:-10}
IFS=: read -r app driver sender bare <<<"$KIVO_WAYLAND_EXTRA_PROGRAMS"
work=$(mktemp -d)
pids=()
finish() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"; }
trap finish EXIT
wait_owned() { gdbus wait --session --timeout 90 "$1" || { echo "$1 did not come up" >&2; return 1; }; }

QT_QPA_PLATFORM=wayland "$app" >"$work/app.log" 2>&1 &
pids+=($!)
wait_owned dev.kivo.KivoVesk || exit 1

# What each start loads, and each started directly (no shortcut, no bus:
# --help), timed from the fork to its end, 5 runs, medians.
median_ms() { sort -n | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f ms (%.1f-%.1f)", m, v[1], v[NR] }'; }
direct_ms() { # program, arguments
  local from to
  from=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  to=$EPOCHREALTIME
  awk -v a="$from" -v b="$to" 'BEGIN { printf "%.2f\n", (b - a) * 1000 }'
}
# The loader's own statistics (LD_DEBUG=statistics) of one start: its time
# to main() and its relocations; cycles are the time stamp counter's, read as
# the processor's nominal clock where /proc/cpuinfo names one, else at its
# "cpu MHz" (a virtual machine's is the host's time stamp clock).
ghz=$(sed -n 's/^model name.*@ *\([0-9.]*\)GHz.*/\1/p' /proc/cpuinfo | head -n 1)
[ -n "$ghz" ] || ghz=$(awk -F: '/^cpu MHz/ { printf "%.3f", $2 / 1000; exit }' /proc/cpuinfo)
loader_figures() {
  awk -v ghz="${ghz:-0}" '
    function span(cycles) { return ghz > 0 ? sprintf("%.1f ms", cycles / ghz / 1e6) : cycles " cycles" }
    /total startup time in dynamic loader/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/ && $(i + 1) ~ /cycles/) total = $i }
    /time needed for relocation/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/ && $(i + 1) ~ /cycles/) reloc = $i }
    /number of relocations:/ { relocations = $NF }
    END { printf "%s to main(), %s relocating, %s relocations", span(total), span(reloc), relocations }'
}
echo "== what a start loads; direct starts in the session (5 runs each)"
for entry in "touch=touch $work/stamp-direct" "kivo-vesk-send --help=$sender --help" "BareQtStart=$bare $work/stamp-direct" \
    "kivo-vesk --help=$app --help"; do
  name=${entry%%=*}
  read -r -a command <<<"${entry#*=}"
  libraries=$(LD_TRACE_LOADED_OBJECTS=1 "${command[0]}" 2>/dev/null | grep -c '=>')
  loader=$(LD_DEBUG=statistics "${command[@]}" 2>&1 >/dev/null | loader_figures)
  times=$(for run in 1 2 3 4 5; do direct_ms "${command[@]}"; done | median_ms)
  echo "$name: $libraries shared libraries; the loader: $loader; direct start $times"
done
echo

tools=("Kivo Vesk=Control_L+Shift_L+4" "Kivo Vesk via kivo-vesk=Control_L+Shift_L+6" "GNOME screenshot UI=Print")
if [ "${KIVO_BENCH_FLAMESHOT:-1}" = 1 ] && command -v flameshot >/dev/null && [ -n "${DISPLAY:-}" ]; then
  # Warm, as Kivo Vesk is: its daemon runs, and `flameshot gui` asks it.
  flameshot >"$work/flameshot.log" 2>&1 &
  pids+=($!)
  wait_owned org.flameshot.Flameshot || { cat "$work/flameshot.log" >&2; exit 1; }
  tools+=("Flameshot=Control_L+Shift_L+7")
else
  echo "wayland-shortcut-benchmark: no Flameshot, or no Xwayland for it (run as root once to install them)" >&2
fi
tools+=("floor=Control_L+Shift_L+9@$work/stamp" "BareQtStart=Control_L+Shift_L+1@$work/stamp-qt"
  "kivo-vesk-send --help=Control_L+Shift_L+2@$work/stamp-sender" "kivo-vesk --help=Control_L+Shift_L+3@$work/stamp-full")

folder=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings
entry=org.gnome.settings-daemon.plugins.media-keys.custom-keybinding
shortcut() { # id, command, binding
  gsettings set $entry:$folder/$1/ name "\"$1\""
  gsettings set $entry:$folder/$1/ command "\"$2\""
  gsettings set $entry:$folder/$1/ binding "\"$3\""
}
# A start that ends in a touch of its stamp, as a script GNOME runs (its
# command line allows no redirection): the shell's own start is in each.
stamped() { # script name, stamp, command...
  local script=$work/$1 stamp=$2
  shift 2
  printf '#!/bin/sh\n%s >/dev/null 2>&1\nexec touch %s\n' "$(printf "'%s' " "$@")" "'$stamp'" >"$script"
  chmod 755 "$script"
  echo "$script"
}
shortcut kivo-vesk-capture-area "'$sender' capture area" '<Primary><Shift>4'
shortcut bench-kivo-vesk-full "'$app' capture area" '<Primary><Shift>6'
shortcut bench-flameshot "flameshot gui" '<Primary><Shift>7'
shortcut bench-floor "touch '$work/stamp'" '<Primary><Shift>9'
shortcut bench-bare-qt "'$bare' '$work/stamp-qt'" '<Primary><Shift>1'
shortcut bench-sender-start "'$(stamped sender-start.sh "$work/stamp-sender" "$sender" --help)'" '<Primary><Shift>2'
shortcut bench-full-start "'$(stamped full-start.sh "$work/stamp-full" "$app" --help)'" '<Primary><Shift>3'
list=
for id in kivo-vesk-capture-area bench-kivo-vesk-full bench-flameshot bench-floor bench-bare-qt bench-sender-start bench-full-start; do
  list+="${list:+, }'$folder/$id/'"
done
gsettings set org.gnome.settings-daemon.plugins.media-keys custom-keybindings "[$list]"
/usr/libexec/gsd-media-keys >"$work/media-keys.log" 2>&1 &
pids+=($!)
wait_owned org.gnome.SettingsDaemon.MediaKeys || exit 1

"$driver" --runs "$runs" --app-log "$work/app.log" "${tools[@]}"
status=$?
tail -n 30 "$work/app.log" "$work/media-keys.log" "$work"/flameshot.log >&2
# The desktop's share and ours of each screenshot, as the app logged them.
echo "== the portal's screenshots in the app's log" >&2
grep -E "Screenshot portal answered|Screenshot read" "$work/app.log" >&2
exit "$status"
