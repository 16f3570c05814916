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

# The concurrency test again, built with ThreadSanitizer: state calls, automation and
# the editor's reads on other threads while blocks run must be free of data races.
tsan_build="${BRASQUET_TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASQUET_SANITIZER=thread "${launcher[@]}"
cmake --build "$tsan_build" -j "$jobs" --target brasquet_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$tsan_build/tests/brasquet_tests" --gtest_filter='Concurrency.*'
