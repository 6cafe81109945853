#!/bin/sh
# Builds everything and runs every test, installing what is missing: the unit
# and end-to-end tests on the static release build, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for
# 30 seconds. VELMO_WERROR=ON (as CI sets it) makes warnings errors.
#   ./test.sh
set -eu
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=$(nproc)
werror="-DVELMO_WERROR=${VELMO_WERROR:-OFF}"

scripts/install-deps.sh test

echo "== release build and tests (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=ON "$werror" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== sanitizer build and tests (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZE=ON "$werror" >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "== fuzz smoke run (build-fuzz/)"
FUZZ_FLAGS="-seed=1" fuzz/run.sh all 30
