#!/usr/bin/env bash
# Builds and runs the whole test suite: the unit and end-to-end tests, the
# same tests built with AddressSanitizer and UndefinedBehaviorSanitizer, and
# every fuzz target (seed replay plus a short run each; FUZZ_SECONDS, default
# 30). QVX_SKIP_FUZZ=1 leaves the fuzzing out, QVX_SKIP_SANITIZE=1 the
# sanitized build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${QVX_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== sanitized build and test"
  cmake -S . -B build-asan -G Ninja -DQVX_SANITIZE=ON >/dev/null
  ninja -C build-asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

if [ "${QVX_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzzing"
  FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash fuzz/run_fuzz.sh
fi
echo "== all tests passed"
