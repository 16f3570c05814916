#!/usr/bin/env bash
# Builds the plug-in in Release, installs Brasquet.vst3 into ~/.vst3 (where Linux hosts
# look for VST3 modules) and renders audio through the installed bundle in a VST3 host.
# Installs missing system packages first. Without arguments it renders ten seconds of
# loud music-like material made on the spot and prints the latency, the peaks in and
# out and the gain reduction; arguments go to brasquet-render instead (try --help).
set -euo pipefail

source "$(dirname "$0")/build-common.sh"
build="${BRASQUET_BUILD_DIR:-$root/build}"

configure_build "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs" --target Brasquet_VST3 brasquet-render

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Brasquet.vst3"
cp -R "$build/Brasquet_artefacts/Release/VST3/Brasquet.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Brasquet.vst3"

render=("$build/tools/render/brasquet-render" --bundle "$HOME/.vst3/Brasquet.vst3")

if [ $# -eq 0 ]; then
  exec "${render[@]}" --generate 10 --out "$build/brasquet-render.wav"
fi

exec "${render[@]}" "$@"
