#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12; does nothing
# when everything is there already. --clang adds what `make test-asan` and
# `make fuzz` need (clang with its sanitizer and fuzzer runtimes, and the
# symbolizer for readable reports).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-serialport-dev libgl-dev libfontconfig-dev
  libgtest-dev libgmock-dev
  fonts-tlwg-mono xvfb xauth
  socat gkermit ckermit inetutils-telnetd python3 python3-pyftpdlib lrzsz
  libssh-dev openssh-server
  desktop-file-utils
)
if [ "${1:-}" = "--clang" ]; then
  packages=(clang-14 libclang-rt-14-dev llvm-14)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# The SSH tests run their own sshd; started by root it wants its privilege
# separation directory, which a booted system makes and a container lacks.
ensure_sshd_dir() {
  if [ -x /usr/sbin/sshd ] && [ ! -d /run/sshd ]; then $sudo mkdir -p -m 0755 /run/sshd; fi
}

if [ ${#missing[@]} -eq 0 ]; then ensure_sshd_dir; exit 0; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_sshd_dir
