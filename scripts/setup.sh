#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine; installs only what is missing.
# Further package names given as arguments are installed the same way (the Windows build
# and its check under Wine name theirs).
set -euo pipefail
packages=(cmake ninja-build g++ ccache pkg-config googletest libgtest-dev libgmock-dev
          nlohmann-json3-dev libcli11-dev libbenchmark-dev libboost-context-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
