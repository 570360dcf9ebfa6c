#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors, and runs every test
# twice: in the optimised build (which also runs the threaded tests under
# ThreadSanitizer and every benchmark once, briefly) and under
# AddressSanitizer + UndefinedBehaviorSanitizer; then builds the libFuzzer
# targets with clang and gives each a short fixed run. A test that skips
# fails the run: everything here is expected to run on the CI machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export ORVALIS_WERROR=ON
for preset in release asan fuzz; do
  echo "== $preset: build"
  bash scripts/build.sh "$preset"
  echo "== $preset: test"
  log="build/$preset/ctest-output.log"
  ctest --preset "$preset" 2>&1 | tee "$log"  # pipefail: a failed test stops here
  if grep -qE '\((Skipped|Disabled)\)$' "$log"; then
    echo "== $preset: tests were skipped where they must run:" >&2
    grep -E '\((Skipped|Disabled)\)$' "$log" >&2
    exit 1
  fi
done
