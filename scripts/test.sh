#!/usr/bin/env bash
# Builds the plug-in, the unit tests, the VST3 host tests and the benchmarks, then runs
# every test, again in a build with AddressSanitizer and UndefinedBehaviorSanitizer and
# in a small ThreadSanitizer run. Installs missing system packages first.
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

# Every test again, in a build of everything with AddressSanitizer (LeakSanitizer on)
# and UndefinedBehaviorSanitizer: the plug-in code, the VST3 bundle the host tests load,
# the unit and editor tests and the lifecycle and concurrency tests. Any finding stops
# its test and fails the run. The benchmarks are not run, so not built here.
# At -O2 with full debug information, GCC's UBSan instrumentation makes JUCE's large
# module files take three times as long to compile; -O1 (what AddressSanitizer is meant
# to run at) with line tables only (-g1: functions, inlined frames, files and lines, all
# that a report shows) keeps this build to a few minutes.
sanitized="$root/build-asan-ubsan"
configure_build "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DBRASQUET_SANITIZER=address,undefined -DBRASQUET_BUILD_BENCHMARKS=OFF
cmake --build "$sanitized" -j "$jobs"
(
  cd "$sanitized"
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  run_tests -j "$jobs"
)

# A host saving and restoring state and automating parameters from other threads, and
# the editor's timer reading the meter and play state, while blocks run: no data race.
# Only that test target is built with ThreadSanitizer, in a build directory of its own.
tsan="$root/build-thread"
configure_build "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASQUET_SANITIZER=thread
cmake --build "$tsan" -j "$jobs" --target brasquet_concurrency_tests
(
  cd "$tsan"
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  run_tests -R '^Concurrency\.'
)

# Every unit, editor and VST3 host test; last, so that the run closes with the full count.
cd "$build"
run_tests -j "$jobs"
