#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test twice: in the optimised
# build (which also runs the telemetry stress test under ThreadSanitizer) and
# under AddressSanitizer + UndefinedBehaviorSanitizer; then builds
# the libFuzzer targets with clang and gives each a short fixed run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for preset in release asan fuzz; do
  echo "== $preset: build"
  bash scripts/build.sh "$preset"
  echo "== $preset: test"
  ctest --preset "$preset"
done
