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

# --- Editor open/close under AddressSanitizer ------------------------------------
# Opens and closes the plug-in window many times while audio blocks run on another
# thread, with AddressSanitizer and LeakSanitizer watching. Only the small test target
# that does this is built, in a build directory of its own.
run_editor_lifecycle_under_asan()
{
  local asan_build="${BRASQUET_ASAN_BUILD_DIR:-$root/build-asan}"

  cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRASQUET_SANITIZER=address "${launcher[@]}"
  cmake --build "$asan_build" -j "$jobs" --target brasquet_editor_lifecycle_tests

  (
    cd "$asan_build"
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
      xvfb-run -a -s "-screen 0 1280x800x24" ctest -R '^EditorLifecycle\.' --output-on-failure
  )
}

run_editor_lifecycle_under_asan

# --- Concurrency under ThreadSanitizer -------------------------------------------
# A host saves and restores the state and automates parameters from other threads, and
# the editor's timer reads the meter and play state, while blocks run: none of it may
# race. Only the small test target that does this is built, in a build directory of its
# own.
run_concurrency_under_tsan()
{
  local tsan_build="${BRASQUET_TSAN_BUILD_DIR:-$root/build-tsan}"

  cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRASQUET_SANITIZER=thread "${launcher[@]}"
  cmake --build "$tsan_build" -j "$jobs" --target brasquet_concurrency_tests

  (
    cd "$tsan_build"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      xvfb-run -a -s "-screen 0 1280x800x24" ctest -R '^Concurrency\.' --output-on-failure
  )
}

run_concurrency_under_tsan

# --- Every unit, editor and VST3 host test ---------------------------------------
# Last, so that the run closes with the full count. Editor and hosting tests need a
# display: run them under a virtual X server.
cd "$build"
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j "$jobs"
