#!/usr/bin/env bash
# Builds everything and runs all tests. --sanitize builds into build-asan with
# address and undefined-behaviour sanitizers instead.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build
EXTRA=()
if [ "${1:-}" = "--sanitize" ]; then
  BUILD=build-asan
  EXTRA=(-DZV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  shift
fi

scripts/deps.sh
cmake -S . -B "$BUILD" -G Ninja -DZV_BUILD_TESTS=ON "${EXTRA[@]}" >/dev/null
cmake --build "$BUILD"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
