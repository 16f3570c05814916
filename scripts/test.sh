#!/usr/bin/env bash
# Builds the plug-in, the unit tests, the VST3 host tests and the benchmarks, then runs
# every test, plus two small sanitizer runs. Installs missing system packages first.
# CI (.ci/run) runs exactly this.
set -euo pipefail

source "$(dirname "$0")/build-common.sh"
build="${BRASQUET_BUILD_DIR:-$root/build}"

configure_build "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"

# Editor tests and the VST3 host need a display: tests run under a virtual X server.
run_tests()
{
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure "$@"
}

# run_under_sanitizer SANITIZER TARGET TEST-REGEX [VAR=VALUE...]: builds only TARGET
# with the sanitizer, in a build directory of its own, and runs its tests there.
run_under_sanitizer()
{
  local sanitizer="$1" target="$2" tests="$3"
  shift 3
  local dir="$root/build-$sanitizer"

  configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASQUET_SANITIZER="$sanitizer"
  cmake --build "$dir" -j "$jobs" --target "$target"
  (cd "$dir" && export "$@" && run_tests -R "$tests")
}

# Opening and closing the plug-in window many times while audio blocks run on another
# thread, with AddressSanitizer and LeakSanitizer watching.
run_under_sanitizer address brasquet_editor_lifecycle_tests '^EditorLifecycle\.' \
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1

# A host saving and restoring state and automating parameters from other threads, and
# the editor's timer reading the meter and play state, while blocks run: no data race.
run_under_sanitizer thread brasquet_concurrency_tests '^Concurrency\.' \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

# Every unit, editor and VST3 host test; last, so that the run closes with the full count.
cd "$build"
run_tests -j "$jobs"
