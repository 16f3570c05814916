#!/usr/bin/env bash
# Fuzzes the plug-in's saved-state restore with libFuzzer: builds the fuzz target with
# clang in build-fuzz (coverage, AddressSanitizer and UndefinedBehaviorSanitizer on the
# plug-in code and JUCE), then runs it for SECONDS (default 600) on all cores (or
# BRASQUET_JOBS of them). Each input goes through the check the replay tests run on the
# corpus. The working corpus grows in build-fuzz/fuzz-corpus, seeded from
# tests/fuzz/corpus and the reproducers of earlier findings; every input that fails the check, crashes, leaks, hangs for 10 s or
# takes more than 2 GB is written to build-fuzz/fuzz-findings. Prints the executions
# run and the coverage reached, and exits non-zero when this run found anything.
# Not part of scripts/test.sh: its findings become tests in tests/fuzz/reproducers.
set -euo pipefail

seconds="${1:-600}"
source "$(dirname "$0")/build-common.sh"
build="${BRASQUET_FUZZ_BUILD_DIR:-$root/build-fuzz}"

# -O1 with line tables, as in the sanitizer build of scripts/test.sh: what a report needs.
configure_build "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRASQUET_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build "$build" -j "$jobs" --target brasquet_saved_state_fuzzer

corpus="$build/fuzz-corpus"
findings="$build/fuzz-findings"
log="$build/fuzz.log"
mkdir -p "$corpus" "$findings"
started="$build/.fuzz-started"
touch "$started"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Earlier findings seed the run too: their shapes are where faults were. (A seed that
# fails is only dropped here; the replay tests are what catch a finding coming back.)
seeds=("$root/tests/fuzz/corpus")
[ -d "$root/tests/fuzz/reproducers" ] && seeds+=("$root/tests/fuzz/reproducers")

# Fork mode: one supervising process hands batches of the corpus to $jobs child fuzzers
# and merges what they find; with -ignore_crashes it goes on after a finding, so that a
# run reports everything it found in its time.
status=0
"$build/tests/fuzz/brasquet_saved_state_fuzzer" \
  -fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" \
  -dict="$root/tests/fuzz/saved-state.dict" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" \
  "$corpus" "${seeds[@]}" 2>&1 | tee "$log" || status=$?

# The supervisor's last status line: "#<executions>: cov: <edges> ft: <features> corp: ..."
last="$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)"
echo
if [ -n "$last" ]; then
  echo "$last" | awk '{ sub (/^#/, "", $1); sub (/:$/, "", $1);
    printf "Executions: %s   coverage: cov %s, ft %s   corpus: %s inputs   oom/timeout/crash: %s\n", $1, $3, $5, $7, $11 }'
else
  echo "No status line from libFuzzer: see $log"
fi

mapfile -t found < <(find "$findings" -type f -newer "$started" | sort)
if [ ${#found[@]} -gt 0 ]; then
  echo "Findings (${#found[@]}), in $findings:"
  printf '  %s\n' "${found[@]}"
  echo "Keep each as a test: copy it to tests/fuzz/reproducers/ under a name that says what it does."
  exit 1
fi

if [ "$status" -ne 0 ]; then
  echo "The fuzzer ended with status $status: see $log"
  exit "$status"
fi

echo "No findings."
