#!/usr/bin/env bash
# Installs every system package that building, testing and running Brasquet needs.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  juce-modules-source cmake ninja-build pkg-config g++ libgtest-dev libbenchmark-dev
  xvfb xauth x11-apps imagemagick fonts-dejavu-core libx11-dev libexpat1-dev
  # applies patches/juce/ to copies of JUCE sources in the build tree
  patch
  # scripts/fuzz.sh: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
