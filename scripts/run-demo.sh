#!/usr/bin/env bash
# Starts kovax; without a display it says so instead of failing.
set -euo pipefail
build=${1:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: start kovax from a desktop session (${build}/bin/kovax)."
  exit 0
fi
exec "${build}/bin/kovax" "${@:2}"
