#!/bin/sh
# Debian's janus package enables and starts a system-wide Janus on install, with its sample
# configuration listening on every interface; the call tests only use the program and start
# their own inside their namespace. A janus service that still runs the package's own
# configuration is therefore stopped and disabled; one configured by hand is left alone.
set -eu

[ -d /run/systemd/system ] || exit 0
command -v janus >/dev/null 2>&1 || exit 0
if ! systemctl is-enabled --quiet janus.service 2>/dev/null &&
  ! systemctl is-active --quiet janus.service 2>/dev/null; then
  exit 0
fi
# dpkg --verify names each changed file of the package, its configuration files included.
if dpkg --verify janus 2>/dev/null | grep -q ' /etc/janus/'; then
  exit 0
fi
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
echo "bootstrap: stopping and disabling the janus service the package started"
as_root systemctl disable --now janus.service
