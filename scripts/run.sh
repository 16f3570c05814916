#!/usr/bin/env bash
# Builds the plug-in in Release, installs Brasquet.vst3 into ~/.vst3 (where Linux hosts
# look for VST3 modules) and loads the installed bundle through a VST3 host, which prints
# what a host sees. Installs missing system packages first. Arguments go to
# brasquet-render (try --help).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRASQUET_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build "$build" -j "$(nproc)" --target Brasquet_VST3 brasquet-render

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Brasquet.vst3"
cp -R "$build/Brasquet_artefacts/Release/VST3/Brasquet.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Brasquet.vst3"

exec "$build/tools/render/brasquet-render" --bundle "$HOME/.vst3/Brasquet.vst3" "$@"
