#!/usr/bin/env bash
# The demo: kovax replays a recorded Thai host screen (-r) in local mode.
# Without a display the same screen is painted into a PNG with kovax-cli.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
capture="$here/resources/demo/thai-forms.cap"
demo="$build/demo"
mkdir -p "$demo"
config="$demo/demo.ini"

# A configuration of its own: local mode, off line, the host's status line shown.
"$build/bin/kovax-cli" config default "$config" >/dev/null
"$build/bin/kovax-cli" config set "$config" localMode=1 online=0 statusLine=2 captureOn=0 >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  picture="$demo/demo-screen.png"
  "$build/bin/kovax-cli" render --config "$config" --png "$picture" "$capture" >/dev/null
  echo "No display found: the demo screen is painted in $picture"
  exit 0
fi

# The serial line of the demo is one end of a pseudo-terminal pair, so that
# nothing asks about a missing port; nobody talks on the other end.
socat_pid=
if command -v socat >/dev/null 2>&1; then
  socat pty,raw,echo=0,link="$demo/host" pty,raw,echo=0,link="$demo/line" 2>/dev/null &
  socat_pid=$!
  trap 'kill "$socat_pid" 2>/dev/null || true' EXIT
  for _ in 1 2 3 4 5 6 7 8 9 10; do [ -e "$demo/line" ] && break; sleep 0.1; done
  export KOVAX_COM1="$demo/line"
fi
"$build/bin/kovax" "$config" -r "$capture" "${@:2}"
