#!/usr/bin/env bash
# Builds ostrel.exe for Windows with MinGW-w64: 32-bit (the shipped form) into
# build/windows-x86/ and 64-bit (for the check under Wine) into build/windows-x64/.
# Installs what is missing (Debian packages), then builds the host tools the cross build
# runs (ostrel-pack, ostrel-codepages) and both executables; the 32-bit one is then checked
# against the README's CPU and system baseline (scripts/check-windows-baseline.sh).
#   scripts/build-windows.sh          both architectures
#   scripts/build-windows.sh x64      one of them (x86 or x64)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
cmake --preset host-tools >/dev/null
cmake --build --preset host-tools
architectures=("${@:-x86 x64}")
for arch in ${architectures[*]}; do
  cmake --preset "windows-$arch" >/dev/null
  cmake --build --preset "windows-$arch"
  echo "built build/windows-$arch/ostrel.exe"
  # The shipped form: its processor and imports stay within the README's baseline.
  if [ "$arch" = x86 ]; then
    scripts/check-windows-baseline.sh
  fi
done
