#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
#
# Usage: ./test.sh [--sanitize] [build-dir]
#   (default)    RelWithDebInfo build in build/
#   --sanitize   Debug build with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
#                (CMake option ZELTO_SANITIZE) in build-asan/, without the benchmarks; any report
#                fails the test that caused it
set -euo pipefail
cd "$(dirname "$0")"

SANITIZE=0
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=1
  shift
fi

./scripts/install-deps.sh

JOBS="$(nproc)"
if [ "$SANITIZE" -eq 1 ]; then
  BUILD_DIR="${1:-build-asan}"
  CONFIGURE=(-DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=ON -DZELTO_BUILD_BENCHMARKS=OFF)
  # Set for the build too: test discovery runs the test programs.
  SUPP="$PWD/.ci"
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:suppressions=$SUPP/asan.supp"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
else
  BUILD_DIR="${1:-build}"
  CONFIGURE=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

cmake -S . -B "$BUILD_DIR" -G Ninja "${CONFIGURE[@]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"

CTEST=(ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" --timeout 600)

# Rendering tests need a display: use the one we have, or a virtual one.
if [ -n "${DISPLAY:-}" ]; then
  "${CTEST[@]}"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "${CTEST[@]}"
fi
