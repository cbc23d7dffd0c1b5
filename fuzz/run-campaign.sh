#!/usr/bin/env bash
# A fuzzing campaign on one file reader with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
# Usage: fuzz/run-campaign.sh <target> <seconds> [libFuzzer option]...
#   <target>   trk, tck, fib, nifti, peaks, vtp, bdo, rgbnifti, fdf, vff, dng or scene
#   <seconds>  how long to fuzz
#   options    passed on to libFuzzer, e.g. -fork=4 to fuzz on four cores, -max_len=262144
#
# Installs Clang and libFuzzer (clang-14, libclang-rt-14-dev, libomp-14-dev) besides the build's own
# packages, builds the target with Clang in build-fuzz/ (or $FUZZ_BUILD_DIR) and fuzzes from the
# committed corpus (fuzz/corpus/<target>/, read only) and the campaign's own corpus, which grows
# between runs. Both, and whatever the campaign finds (crash-*, leak-*, oom-*, timeout-*), are in
# build-fuzz/campaign/<target>/. A finding is replayed with the replay program of any build, e.g.
#   build/bin/zelto-fuzz-<target>-replay build-fuzz/campaign/<target>/crash-<hash>
# and, once fixed, kept as a regression input: copied into fuzz/corpus/<target>/ under a name that
# says what it was.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGETS="trk tck fib nifti peaks vtp bdo rgbnifti fdf vff dng scene"
if [ "$#" -lt 2 ] || ! [[ " $TARGETS " == *" $1 "* ]] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
  exit 2
fi
TARGET="$1"
SECONDS_TO_RUN="$2"
shift 2

./scripts/install-deps.sh
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev libomp-14-dev)
missing=()
for p in "${FUZZ_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

BUILD_DIR="$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELTO_FUZZ=ON -DZELTO_SANITIZE=ON -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "zelto-fuzz-$TARGET"

WORK="$BUILD_DIR/campaign/$TARGET"
mkdir -p "$WORK/corpus"
# Each input is written to a file and read back: in memory when possible, in a folder of this
# campaign's own, removed at the end (a crashing input leaves its files behind).
TMP_ROOT="${TMPDIR:-/tmp}"
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then TMP_ROOT=/dev/shm; fi
TMPDIR="$(mktemp -d "$TMP_ROOT/zelto-fuzz-campaign-XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1:suppressions=$PWD/.ci/asan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp"

echo "Fuzzing $TARGET for $SECONDS_TO_RUN s; corpus and findings in $WORK"
status=0
"$BUILD_DIR/bin/zelto-fuzz-$TARGET" -max_total_time="$SECONDS_TO_RUN" -timeout=20 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$WORK/" "$@" \
  "$WORK/corpus" "fuzz/corpus/$TARGET" || status=$?

findings=$(find "$WORK" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' -o -name 'timeout-*' \) | sort)
if [ -n "$findings" ]; then
  echo "Findings so far in $WORK:"
  echo "$findings"
else
  echo "No findings in $WORK."
fi
exit "$status"
