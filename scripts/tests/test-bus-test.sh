#!/usr/bin/env bash
# The session bus scripts/test gives a test run (scripts/test-bus): the
# desktop portal is not started on it (a call to it fails at once, and no
# portal process is left running), while the standard session services, the
# keyring that the tests use among them, can still be started.
# Usage: test-bus-test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Inside the test run's bus: a call to the portal, the services the bus can
# start, and the portal processes running under this bus's address.
inside() {
  gdbus call --session --timeout 20 --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Peer.Ping >"$work/portal.out" 2>&1
  echo $? >"$work/portal.status"
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListActivatableNames >"$work/activatable" 2>&1
  local pid
  for pid in $(pgrep -x xdg-desktop-por); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
      echo "$pid"
    fi
  done >"$work/portals"
}
export -f inside
export work
KIVO_TEST_BUS_LOG="$work/bus.log" dbus-run-session --dbus-daemon="$source_dir/scripts/test-bus/dbus-daemon" \
  --config-file="$source_dir/scripts/test-bus/session.conf" -- bash -c inside 2>"$work/bus.err" \
  || fail "the test run's bus did not start: $(cat "$work/bus.err")"

[ "$(cat "$work/portal.status" 2>/dev/null)" != 0 ] || fail "the desktop portal answered on the test run's bus"
grep -q "org.freedesktop.portal.Desktop" "$work/portal.out" || fail "the portal call failed otherwise: $(cat "$work/portal.out")"
[ ! -s "$work/portals" ] || fail "a desktop portal runs on the test run's bus (pids $(cat "$work/portals"))"
grep -q "'org.freedesktop.secrets'" "$work/activatable" \
  || fail "the standard session services are missing from the test run's bus: $(cat "$work/activatable")"

# The bus daemon's reports (the portal refused to each process that asks) go
# to its log, not among the test results.
! grep -q "portal" "$work/bus.err" || fail "the bus daemon's reports reach the test output: $(cat "$work/bus.err")"
grep -q "org.freedesktop.portal.Desktop" "$work/bus.log" 2>/dev/null || fail "the bus daemon's log holds no report of the refused portal"

[ "$failures" -eq 0 ] && echo "test bus: all checks passed"
exit $((failures > 0))
