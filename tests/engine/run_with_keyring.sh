#!/bin/sh
# Runs a test inside a private session bus with an unlocked GNOME keyring and a
# temporary HOME, the way the desktop session gives the application its keyring.
set -eu
HOME=$(mktemp -d "${TMPDIR:-/tmp}/ruvovi-keyring-XXXXXX")
export HOME
trap 'rm -rf "$HOME"' EXIT
# The daemon's starter may return before the daemon owns the secret service's name.
dbus-run-session -- sh -c '
set -e
printf keyring-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
tries=0
until dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true"; do
  tries=$((tries + 1))
  [ "$tries" -lt 400 ] || { echo "the keyring never took the secret service name" >&2; exit 1; }
  sleep 0.05
done
exec "$@"' sh "$@"
