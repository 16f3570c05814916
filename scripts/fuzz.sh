#!/usr/bin/env bash
# Fuzzes the plug-in's saved-state restore with libFuzzer: builds the fuzz targets with
# clang in build-fuzz (coverage, AddressSanitizer and UndefinedBehaviorSanitizer on the
# plug-in code and JUCE), then runs every target for SECONDS (default 600), side by side,
# the cores (or BRASQUET_JOBS of them) shared among them:
#   saved_state      the plug-in's own block, as setStateInformation receives it;
#   component_state  the whole VST3 component state, as JUCE's wrapper receives it from
#                    the host (the wrapper's private-data trailer behind the block).
# Each input goes through the check the replay tests run on the corpus. A target's
# working corpus grows in build-fuzz/fuzz-corpus/<target>, seeded from its corpus and
# the reproducers of earlier findings; every input that fails the check, crashes, leaks,
# hangs for 10 s or takes more than 2 GB is written to build-fuzz/fuzz-findings/<target>.
# Prints the executions run and the coverage reached per target, and exits non-zero when
# this run found anything.
# Not part of scripts/test.sh: its findings become tests in tests/fuzz/*reproducers.
set -euo pipefail

seconds="${1:-600}"
source "$(dirname "$0")/build-common.sh"
build="${BRASQUET_FUZZ_BUILD_DIR:-$root/build-fuzz}"
fuzz="$root/tests/fuzz"
targets=(saved_state component_state)

# -O1 with line tables, as in the sanitizer build of scripts/test.sh: what a report needs.
configure_build "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRASQUET_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
fuzzers=()
for target in "${targets[@]}"; do fuzzers+=("brasquet_${target}_fuzzer"); done
cmake --build "$build" -j "$jobs" --target "${fuzzers[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

workers=$(( jobs / ${#targets[@]} ))
[ "$workers" -ge 1 ] || workers=1
started="$build/.fuzz-started"
touch "$started"

# Seeds: the target's corpus and earlier findings, whose shapes are where faults were
# (one that still fails is written to the findings again, as a finding of this run). A
# plug-in block without the trailer is a component state too, as older JUCE saved it.
seeds_of()
{
  case "$1" in
    saved_state) echo "$fuzz/corpus $fuzz/reproducers" ;;
    component_state) echo "$fuzz/component-corpus $fuzz/component-reproducers $fuzz/corpus" ;;
  esac
}

# Fork mode: one supervising process per target hands batches of its corpus to child
# fuzzers and merges what they find; with -ignore_crashes it goes on after a finding, so
# that a run reports everything it found in its time.
pids=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  mkdir -p "$corpus" "$findings"
  # shellcheck disable=SC2046 # the seed folders are words
  "$build/tests/fuzz/brasquet_${target}_fuzzer" \
    -fork="$workers" -ignore_crashes=1 -max_total_time="$seconds" \
    -dict="$fuzz/saved-state.dict" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" \
    "$corpus" $(seeds_of "$target") > "$build/fuzz-$target.log" 2>&1 &
  pids+=($!)
done

echo "Fuzzing ${targets[*]} for $seconds s, $workers workers each; logs in $build/fuzz-<target>.log"

status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || { s=$?; echo "${targets[$i]}: the fuzzer ended with status $s: see $build/fuzz-${targets[$i]}.log"; status=$s; }
done

echo
found_any=0
for target in "${targets[@]}"; do
  log="$build/fuzz-$target.log"
  # The supervisor's last status line: "#<executions>: cov: <edges> ft: <features> corp: ..."
  last="$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)"

  if [ -n "$last" ]; then
    echo "$last" | awk -v t="$target" '{ sub (/^#/, "", $1); sub (/:$/, "", $1);
      printf "%s: executions %s   coverage: cov %s, ft %s   corpus: %s inputs   oom/timeout/crash: %s\n", t, $1, $3, $5, $7, $11 }'
  else
    echo "$target: no status line from libFuzzer: see $log"
  fi

  mapfile -t found < <(find "$build/fuzz-findings/$target" -type f -newer "$started" | sort)

  if [ ${#found[@]} -gt 0 ]; then
    found_any=1
    echo "$target: findings (${#found[@]}):"
    printf '  %s\n' "${found[@]}"
  fi
done

if [ "$found_any" -ne 0 ]; then
  echo "Keep each as a test: copy it to tests/fuzz/reproducers/ (saved_state) or"
  echo "tests/fuzz/component-reproducers/ (component_state) under a name that says what it does."
  exit 1
fi

if [ "$status" -ne 0 ]; then
  exit "$status"
fi

echo "No findings."
