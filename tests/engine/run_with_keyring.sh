#!/bin/sh
# Runs a test inside a private session bus with an unlocked GNOME keyring and a
# temporary HOME, the way the desktop session gives the application its keyring.
set -eu
HOME=$(mktemp -d "${TMPDIR:-/tmp}/ruvovi-keyring-XXXXXX")
export HOME
trap 'rm -rf "$HOME"' EXIT
dbus-run-session -- sh -c 'printf keyring-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' sh "$@"
