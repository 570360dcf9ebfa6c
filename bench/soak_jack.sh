#!/usr/bin/env bash
# Soak: the application's audio engine for ten minutes against a dummy JACK
# server (the test starts its own), while everything the bar does is done
# over and over: stems, blind test, live input, takes, pause. Passes when no
# callback on the device threads allocated or waited on a lock.
# Usage: bash bench/soak_jack.sh [seconds, default 600] [build folder]
set -euo pipefail
seconds=${1:-600}
build=${2:-build/release}
tests="$build/tests/app_jack_tests"
[ -x "$tests" ] || { echo "build the release preset first ($tests is missing)"; exit 2; }
command -v jackd >/dev/null || { echo "jackd is not installed (bash scripts/install-deps.sh)"; exit 2; }
ORVALIS_JACK_SOAK_SECONDS="$seconds" "$tests" \
    --gtest_filter='AudioDeviceOnJack.AMusiciansSessionNeverAllocatesOrWaitsOnTheDeviceThreads' 2>/dev/null |
    grep -E '^(session|\[ *(OK|FAILED) *\])'
