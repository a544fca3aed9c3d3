#!/bin/bash
# Starts Debian's chromium with every --disable-features list joined into one: chromium keeps
# only the last, and playwright passes its own list before ours.
set -euo pipefail
features=()
args=()
for arg in "$@"; do
  case $arg in
    --disable-features=*) features+=("${arg#--disable-features=}") ;;
    *) args+=("$arg") ;;
  esac
done
if [ ${#features[@]} -gt 0 ]; then
  args+=("--disable-features=$(IFS=,; echo "${features[*]}")")
fi
exec /usr/bin/chromium "${args[@]}"
