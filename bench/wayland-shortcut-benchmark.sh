#!/usr/bin/env bash
# Key press to app on the headless GNOME Wayland session, beside GNOME's own
# floor for any command a custom shortcut starts:
#   scripts/wayland-session bench/wayland-shortcut-benchmark.sh build/KivoVeskApp/kivo-vesk [runs]
# Two GNOME custom shortcuts, written with gsettings: Ctrl+Shift+4 runs
# `kivo-vesk capture area` (the second start hands the request to the running
# app, which logs "action capture-area"), Ctrl+Shift+9 runs `touch STAMP` (the
# least any program started by a GNOME shortcut can take). Each run presses one
# key, then the other, and times from the key going down (wayland_press_keys.py) to the
# app's log line or the stamp's new time. Prints each run and the medians, in ms.
set -uo pipefail
app=$(readlink -f "${1:?usage: wayland-shortcut-benchmark.sh KIVO_VESK [runs]}")
runs=${2:-10}
here=$(dirname "$(readlink -f "$0")")
press=$here/wayland_press_keys.py
[ -n "${KIVO_WAYLAND_SESSION:-}" ] || { echo "needs scripts/wayland-session" >&2; exit 2; }
work=$(mktemp -d)
pids=()
finish() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"; }
trap finish EXIT
export GSETTINGS_BACKEND=keyfile
owned() { gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner "$1" | grep -q true; }
wait_until() { for ((i = 0; i < 3000; i++)); do "$@" && return 0; sleep 0.02; done; echo "timed out: $*" >&2; exit 1; }

QT_QPA_PLATFORM=wayland "$app" >"$work/app.log" 2>&1 &
pids+=($!)
wait_until owned dev.kivo.KivoVesk

folder=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings
entry=org.gnome.settings-daemon.plugins.media-keys.custom-keybinding
gsettings set $entry:$folder/kivo-vesk-capture-area/ name 'Kivo Vesk: Capture Area'
gsettings set $entry:$folder/kivo-vesk-capture-area/ command "\"'$app' capture area\""
gsettings set $entry:$folder/kivo-vesk-capture-area/ binding '<Primary><Shift>4'
gsettings set $entry:$folder/bench-floor/ name 'Floor'
gsettings set $entry:$folder/bench-floor/ command "\"touch '$work/stamp'\""
gsettings set $entry:$folder/bench-floor/ binding '<Primary><Shift>9'
gsettings set org.gnome.settings-daemon.plugins.media-keys custom-keybindings \
  "['$folder/kivo-vesk-capture-area/', '$folder/bench-floor/']"
/usr/libexec/gsd-media-keys >"$work/media-keys.log" 2>&1 &
pids+=($!)
wait_until owned org.gnome.SettingsDaemon.MediaKeys

actions() { grep -c "action capture-area" "$work/app.log"; }
stamp() { stat -c %.9Y "$work/stamp" 2>/dev/null || echo 0; }
# Until the daemon's keys are in place, a press goes nowhere: warm up once each.
for ((i = 0; i < 100; i++)); do python3 "$press" 29 42 5 >/dev/null; sleep 0.3; [ "$(actions)" -gt 0 ] && break; done
for ((i = 0; i < 100; i++)); do python3 "$press" 29 42 10 >/dev/null; sleep 0.3; [ -e "$work/stamp" ] && break; done
sleep 2 # the warm-up capture's windows settle

app_ms=(); floor_ms=()
for ((run = 1; run <= runs; run++)); do
  before=$(actions)
  at=$(python3 "$press" 29 42 5)
  while [ "$(actions)" -le "$before" ]; do sleep 0.002; done
  app_ms+=($(( ($(date +%s%N) - at) / 1000000 )))
  sleep 1
  old=$(stamp)
  at=$(python3 "$press" 29 42 10)
  while [ "$(stamp)" = "$old" ]; do sleep 0.002; done
  floor_ms+=($(( ($(date +%s%N) - at) / 1000000 )))
  echo "run $run: app ${app_ms[-1]} ms, floor ${floor_ms[-1]} ms"
  sleep 1
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "median: app $(median "${app_ms[@]}") ms, floor (touch) $(median "${floor_ms[@]}") ms over $runs runs"
