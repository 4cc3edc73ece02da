#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tavrino need; only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache python3 clang-format
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-httpserver-dev
  qtkeychain-qt6-dev qcoro-qt6-dev libqrencode-dev libboost-json1.81-dev libsimdjson-dev libgl-dev
  qt6-qpa-plugins xvfb xauth gnome-keyring dbus-x11 fonts-noto-color-emoji imagemagick
  clang-14 clang-tidy-14 libclang-rt-14-dev llvm-14
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
