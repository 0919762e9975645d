#!/usr/bin/env bash
# Installs what the station needs, builds it and runs the whole test suite.
#   ./test.sh [ctest options]             build in build-test/, run everything
#   TORLAX_SANITIZE=address,undefined ./test.sh     the same under ASan+UBSan
#   TORLAX_SANITIZE=thread TORLAX_TEST_LABEL=threads ./test.sh
#                                          only the tests with that label (and
#                                          only what they need is built)
#   TORLAX_TEST_EXCLUDE=long ./test.sh     leaves out the tests with that label
#                                          (the long end-to-end cases run once,
#                                          not again under each sanitizer)
#   TORLAX_JOBS=4 ./test.sh                build and test with 4 jobs
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

sanitize=${TORLAX_SANITIZE:-}
label=${TORLAX_TEST_LABEL:-}
exclude=${TORLAX_TEST_EXCLUDE:-}
build=${TORLAX_BUILD_DIR:-build-test${sanitize:+-${sanitize//,/-}}}
cores=${TORLAX_JOBS:-$(nproc)}
# Most tests wait on ports and timers rather than the processor.
test_jobs=$(( cores < 4 ? 4 : cores ))

# Tests build at -O1 without full debug information: half the compile time
# of -O2 -g, and assertions stay on. Sanitizer builds at -O0 compile in half
# the time of -O1; line tables keep their reports readable.
flags="-O1"
bench=ON
if [ -n "$sanitize" ]; then
  flags="-O0 -g1"
  bench=OFF
fi
# A compiler cache, where one is installed, makes rebuilds of other trees cheap.
launcher=
if command -v ccache >/dev/null; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
  -DCMAKE_C_FLAGS_DEBUG="$flags" -DTORLAX_SANITIZE="$sanitize" -DTORLAX_WERROR=ON \
  -DTORLAX_BUILD_BENCH=$bench $launcher >/dev/null

ctest_filter=()
if [ -n "$exclude" ]; then ctest_filter+=(-LE "$exclude"); fi
if [ -n "$label" ]; then
  mapfile -t targets < <(ctest --test-dir "$build" -N -L "$label" ${exclude:+-LE "$exclude"} | sed -n 's/^ *Test *#[0-9]*: //p' | grep -v '^mariadb\.')
  cmake --build "$build" -j "$cores" --target "${targets[@]}"
  ctest_filter+=(-L "$label")
else
  cmake --build "$build" -j "$cores"
fi

# The sanitizers' run-time options: stop at the first report. Qt's own
# threads are invisible to ThreadSanitizer (Qt is not built with it), so its
# suppressions name those libraries (.ci/tsan.supp). Options already in the
# environment come last and win.
case ",$sanitize," in
  *,address,*) export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" ;;
esac
case ",$sanitize," in
  *,undefined,*) export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" ;;
esac
case ",$sanitize," in
  *,thread,*)
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/.ci/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}" ;;
esac

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$test_jobs" "${ctest_filter[@]}" "$@"
