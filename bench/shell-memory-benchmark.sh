#!/usr/bin/env bash
# Idle memory of the running tray app: RSS and PSS after start, and after 100
# fullscreen captures (both 1920x1080 monitors of the test session) opened in
# the editor and closed (saved with Ctrl+S, which closes the editor), 15 s later. Then the same idle figures for Flameshot's daemon and ksnip when
# they are installed (scripts/install-bench-deps). Prints one line per figure,
# with the number of shared libraries mapped, and the libraries the captures
# loaded (the program loads some on first use: docs/ARCHITECTURE.md).
# KIVO_BENCH_SMAPS=1 also lists the mappings over 1 MB after the captures.
#
# Run inside a desktop session of its own:
#   dbus-run-session -- scripts/test-session bench/shell-memory-benchmark.sh [BUILD_DIR] [CAPTURES]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
captures=${2:-100}
home=$(mktemp -d)
trap 'kill $app_pid $peer_pid 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
  KIVO_BIN_DIR="$home/bin" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/kivo" "$XDG_RUNTIME_DIR" "$home/Downloads"
# The app refuses a preferences folder others can read, as it would a real one.
chmod 700 "$XDG_CONFIG_HOME/kivo"
chmod 700 "$XDG_RUNTIME_DIR"
echo '{"vesk.onboarding.shortcutsAcknowledged": true}' > "$XDG_CONFIG_HOME/kivo/dev.kivo.KivoVesk.json"
program=$("$root/scripts/install-user" "$build")

# kB of RSS and PSS of one process, from the kernel's rollup.
memory() {
  awk '/^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } END { printf "%.1f %.1f", rss / 1024, pss / 1024 }' "/proc/$1/smaps_rollup"
}
# Shared libraries mapped into a process (distinct files): their count, or
# with a second argument their names.
libraries() {
  awk '$6 ~ /\.so(\.[0-9]+)*$/ { n = split($6, part, "/"); print part[n] }' "/proc/$1/maps" | sort -u |
    if [ -n "${2:-}" ]; then cat; else wc -l; fi
}
windows() { xdotool search --all --onlyvisible --pid "$1" --name . 2>/dev/null | wc -l; }

"$program" >/dev/null 2>&1 &
app_pid=$!
peer_pid=""
for _ in $(seq 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner dev.kivo.KivoVesk 2>/dev/null | grep -q true && break
  sleep 0.1
done
sleep 3
read -r rss pss < <(memory $app_pid)
echo "kivo-vesk idle after start: RSS $rss MB, PSS $pss MB, $(libraries $app_pid) shared libraries mapped"
libraries $app_pid names > "$home/libraries-at-start"

base=$(windows $app_pid)
done_count=0
for i in $(seq "$captures"); do
  gdbus call --session --dest dev.kivo.KivoVesk --object-path /dev/kivo/KivoVesk \
    --method org.freedesktop.Application.ActivateAction capture-fullscreen '[]' '{}' >/dev/null || break
  for _ in $(seq 200); do [ "$(windows $app_pid)" -gt "$base" ] && break; sleep 0.05; done
  xdotool key ctrl+s
  for _ in $(seq 200); do [ "$(windows $app_pid)" -le "$base" ] && break; sleep 0.05; done
  rm -f "$home"/Downloads/*
  done_count=$i
done
# Idle: longer than the app's interval for giving free heap memory back (10 s).
sleep 15
read -r rss2 pss2 < <(memory $app_pid)
if [ -n "${KIVO_BENCH_SMAPS:-}" ]; then
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anon]" : $6) } /^Rss:/ { rss[name] += $2 } END { for (n in rss) if (rss[n] > 1024) printf "%8d kB %s\n", rss[n], n }' "/proc/$app_pid/smaps" | sort -rn | head -15
fi
echo "kivo-vesk idle after $done_count captures opened and closed: RSS $rss2 MB, PSS $pss2 MB, $(libraries $app_pid) shared libraries mapped"
echo "kivo-vesk libraries loaded since start: $(libraries $app_pid names | comm -13 "$home/libraries-at-start" - | tr '\n' ' ')"
awk -v a="$pss" -v b="$pss2" -v c="$rss" -v d="$rss2" 'BEGIN { printf "kivo-vesk growth: RSS %+.1f MB, PSS %+.1f MB\n", d - c, b - a }'
kill $app_pid; wait $app_pid 2>/dev/null; app_pid=""

# The peers, idle after start, in the same session.
measure_peer() {
  local name=$1; shift
  command -v "$1" >/dev/null || { echo "$name: not installed (scripts/install-bench-deps)"; return; }
  "$@" >/dev/null 2>&1 &
  peer_pid=$!
  sleep 5
  if [ -r "/proc/$peer_pid/smaps_rollup" ]; then
    read -r prss ppss < <(memory $peer_pid)
    echo "$name idle after start: RSS $prss MB, PSS $ppss MB, $(libraries $peer_pid) shared libraries mapped"
  else
    echo "$name: exited before it could be measured"
  fi
  kill $peer_pid 2>/dev/null; wait $peer_pid 2>/dev/null; peer_pid=""
}
measure_peer "flameshot daemon" flameshot
measure_peer "ksnip" ksnip
