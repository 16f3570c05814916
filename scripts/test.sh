#!/usr/bin/env bash
# Builds the plug-in, the unit tests, the VST3 host tests and the benchmarks, then runs
# every test. Installs missing system packages first. Used by CI as it stands.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRASQUET_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build "$build" -j "$jobs"

# Editor and hosting tests need a display: run everything under a virtual X server.
cd "$build"
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j "$jobs"
