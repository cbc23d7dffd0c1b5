#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
#
# Usage: ./test.sh [--sanitize] [build-dir]
#   (default)    RelWithDebInfo build in build/
#   --sanitize   Debug build with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
#                (CMake option ZELTO_SANITIZE) in build-asan/, without the benchmarks; any report
#                fails the test that caused it (each test program is one CTest test there, its
#                tests run in one process; rendering tests one by one)
# Prints the time of each phase (packages, configure, build, tests) as it ends: wall-clock time and
# the CPU time of everything it ran. With ZELTO_TIME_LOG set, the lines are appended to that file too.
set -euo pipefail
cd "$(dirname "$0")"

SANITIZE=0
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=1
  shift
fi

PASS="$([ "$SANITIZE" -eq 1 ] && echo sanitize || echo relwithdebinfo)"
# phase <name> <command...>: runs the command and reports its times.
phase() {
  local name="$1" start end line status=0 cpu0 cpu1
  shift
  start="$(date +%s.%N)"
  read -r -a cpu0 < <(cpu_times)
  "$@" || status=$?
  end="$(date +%s.%N)"
  read -r -a cpu1 < <(cpu_times)
  line="$(awk -v p="$PASS" -v n="$name" -v s="$start" -v e="$end" \
    -v u="$(( cpu1[0] - cpu0[0] ))" -v y="$(( cpu1[1] - cpu0[1] ))" -v hz="$(getconf CLK_TCK)" \
    'function hms(t) { return sprintf("%dm%04.1fs", int(t / 60), t - 60 * int(t / 60)) }
     BEGIN { printf "[time] %-14s %-9s %s wall, %s user, %s sys\n", p, n, hms(e - s), hms(u / hz), hms(y / hz) }')"
  echo "$line" >&2
  if [ -n "${ZELTO_TIME_LOG:-}" ]; then echo "$line" >> "$ZELTO_TIME_LOG"; fi
  return "$status"
}
# The CPU time (user and system, in clock ticks) of this script's children that have ended.
cpu_times() {
  awk '{ print $16, $17 }' "/proc/$$/stat" 2>/dev/null || echo "0 0"
}

phase packages ./scripts/install-deps.sh

JOBS="$(nproc)"
if [ "$SANITIZE" -eq 1 ]; then
  BUILD_DIR="${1:-build-asan}"
  # Line tables only (-g1): the reports' stack traces need no more, and it compiles faster.
  # Each test program runs its tests in one process (rendering tests excepted): under the
  # sanitizers a process's start and exit cost more than most tests.
  CONFIGURE=(-DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=ON -DZELTO_BUILD_BENCHMARKS=OFF
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DZELTO_TESTS_BY_PROGRAM=ON)
  # Set for the build too: test discovery runs the test programs.
  SUPP="$PWD/.ci"
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:suppressions=$SUPP/asan.supp"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
else
  BUILD_DIR="${1:-build}"
  CONFIGURE=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

phase configure cmake -S . -B "$BUILD_DIR" -G Ninja "${CONFIGURE[@]}"
phase build cmake --build "$BUILD_DIR" --parallel "$JOBS"

CTEST=(ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" --timeout 600)

# Rendering tests need a display: use the one we have, or a virtual one.
if [ -n "${DISPLAY:-}" ]; then
  phase tests "${CTEST[@]}"
else
  # The virtual display's own messages are kept and shown when a test fails.
  XVFB_LOG="$(mktemp)"
  status=0
  phase tests xvfb-run -a -e "$XVFB_LOG" -s "-screen 0 1280x1024x24" "${CTEST[@]}" || status=$?
  if [ "$status" -ne 0 ] && [ -s "$XVFB_LOG" ]; then
    echo "== the virtual display's messages (last 50 lines) ==" >&2
    tail -n 50 "$XVFB_LOG" >&2
  fi
  rm -f "$XVFB_LOG"
  exit "$status"
fi
