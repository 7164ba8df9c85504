#!/usr/bin/env bash
# The recorder's two screen paths in one run, each with its display server on
# the same two cores (taskset covers the session it starts):
#   X11: Xvfb (scripts/test-session), region frames through MIT-SHM;
#   Wayland: headless GNOME at 1920 x 1080 (scripts/wayland-session), the
#   desktop's screen share through the ScreenCast portal and PipeWire.
# Needs a build with the benchmarks (scripts/build --bench).
#   bench/recording-wayland-benchmark.sh [seconds] [cores]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
cores=${2:-0,1}
echo "== X11: Xvfb, MIT-SHM region frames (cores $cores)"
taskset -c "$cores" "$root/scripts/test-session" "$root/build/bench/RecordingBenchmark" "$seconds"
echo "== Wayland: headless GNOME, ScreenCast portal and PipeWire (cores $cores)"
KIVO_WAYLAND_MONITOR=1920x1080 taskset -c "$cores" "$root/scripts/wayland-session" "$root/build/bench/RecordingPipeWireBenchmark" "$seconds"
