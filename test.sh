#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
# Usage: ./test.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD_DIR="${1:-build}"
JOBS="$(nproc)"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$JOBS"

CTEST=(ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" --timeout 600)

# Rendering tests need a display: use the one we have, or a virtual one.
if [ -n "${DISPLAY:-}" ]; then
  "${CTEST[@]}"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "${CTEST[@]}"
fi
