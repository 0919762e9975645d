#!/usr/bin/env bash
# Installs what the station needs, builds it and runs the whole test suite.
#   ./test.sh                     release build in build/
#   TORLAX_SANITIZE=thread ./test.sh [ctest options]   sanitizer build in build-thread/
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

sanitize=${TORLAX_SANITIZE:-}
build=${TORLAX_BUILD_DIR:-build${sanitize:+-${sanitize//,/-}}}
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja -DTORLAX_SANITIZE="$sanitize" -DTORLAX_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
