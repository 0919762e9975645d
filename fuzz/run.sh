#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan, build-fuzz/) and runs each
# one: first over its committed corpus (seeds and the inputs of earlier
# findings, so every finding stays a regression case), then fuzzing for
# FUZZ_SECONDS (default 30) from a scratch copy of that corpus.
#   fuzz/run.sh                      every target
#   FUZZ_SECONDS=600 fuzz/run.sh frames_fuzzer
#   FUZZ_RUNS=10000000 fuzz/run.sh   a number of executions instead of a time
# A finding is written to build-fuzz/findings/<target>/; copy it into
# fuzz/corpus/<target>/ once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TORLAX_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
runs=${FUZZ_RUNS:-}
jobs=${TORLAX_JOBS:-$(nproc)}
launcher=
if command -v ccache >/dev/null; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; fi
cmake -S . -B "$build" -G Ninja -DTORLAX_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 $launcher >/dev/null
cmake --build "$build" -j "$jobs" --target torlax_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(bus_commands_fuzzer frames_fuzzer text_answers_fuzzer settings_file_fuzzer credential_file_fuzzer
           station_link_fuzzer web_answer_fuzzer backup_trailer_fuzzer)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

passed=0 failed=0
for t in "${targets[@]}"; do
  corpus=fuzz/corpus/$t
  work=$build/work/$t
  findings=$build/findings/$t
  rm -rf "$work"; mkdir -p "$work" "$findings"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "== $t: the committed corpus"
  if ! "$build/bin/$t" -runs=0 "$work" >"$build/$t.regression.log" 2>&1; then
    tail -n 40 "$build/$t.regression.log"; echo "FAIL $t: an input of the committed corpus fails"
    failed=$((failed + 1)); continue
  fi
  limit=(-max_total_time="$seconds") what="$seconds s"
  if [ -n "$runs" ]; then limit=(-runs="$runs") what="$runs runs"; fi
  echo "== $t: fuzzing ($what)"
  if "$build/bin/$t" "${limit[@]}" -max_len=9000 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" >"$build/$t.log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|new_units_added)|cov: ' "$build/$t.log" | tail -n 3
    passed=$((passed + 1))
  else
    tail -n 40 "$build/$t.log"; echo "FAIL $t: finding in $findings"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
