#!/bin/sh
# Runs a call test inside a network namespace of its own: loopback up and one veth pair with
# two addresses, because ICE skips loopback. PulseAudio (null sink) runs inside it too, and
# with RUVOVI_NETNS_DESKTOP=1 an X server and a session bus. X servers started inside listen
# only inside: /tmp/.X11-unix is a folder of the namespace's own, so a client never reaches
# another test's server through its socket file (abstract sockets stay in their namespace).
# Usage: run_in_netns.sh PROGRAM [ARGS...]
set -eu
PATH="$PATH:/usr/sbin:/sbin"
if [ "${RUVOVI_IN_NETNS:-}" != 1 ]; then
  exec unshare -n -m env RUVOVI_IN_NETNS=1 "$0" "$@"
fi
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 ruvovi-x11 /tmp/.X11-unix
ip link set lo up
ip link add rvcall0 type veth peer name rvcall1
ip addr add 10.231.0.1/24 dev rvcall0
ip addr add 10.231.0.2/24 dev rvcall1
ip link set rvcall0 up
ip link set rvcall1 up

runtime=$(mktemp -d /tmp/ruvovi-calls.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export PULSE_RUNTIME_PATH="$runtime/pulse"
export PULSE_SERVER="unix:$runtime/pulse/native"
export HOME="$runtime"
# Not on a session bus from outside, named by the environment or found through the X display
# (its socket may be a path): a sound server already there holds PulseAudio's bus name, and
# this one would exit.
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
  --load="module-native-protocol-unix socket=$runtime/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=calls_null" >"$runtime/pulse.log" 2>&1 &
pulse=$!
cleanup() {
  kill "$pulse" 2>/dev/null || true
  wait "$pulse" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT INT TERM
# Ready once its null sink is there; a loaded machine may take a while.
i=0
until pactl list short sinks 2>/dev/null | grep -q calls_null; do
  if ! kill -0 "$pulse" 2>/dev/null || [ $i -ge 600 ]; then
    echo "run_in_netns.sh: PulseAudio did not start:" >&2
    cat "$runtime/pulse.log" >&2
    exit 1
  fi
  sleep 0.1
  i=$((i + 1))
done
status=0
if [ "${RUVOVI_NETNS_DESKTOP:-}" = 1 ]; then
  # X and the session bus listen on abstract sockets, which stay in their namespace.
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$@" || status=$?
else
  "$@" || status=$?
fi
if [ $status -ne 0 ] && [ -s "$runtime/pulse.log" ]; then
  echo "run_in_netns.sh: PulseAudio's log:" >&2
  cat "$runtime/pulse.log" >&2
fi
exit $status
