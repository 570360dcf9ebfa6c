#!/usr/bin/env bash
# Soak: a full 600 s take in the headless application. Renders 601 s of audio
# through the effect with REC on (the recorder stops itself at 600 s), saves
# the take through the application's own save path, reads it back, and checks
# the figures: 28,800,000 frames, 172,800,044 bytes, resident memory back
# near where it was before the take. About two minutes on one core.
# Usage: bash bench/soak_take.sh [build folder, default build/release]
set -euo pipefail
build=${1:-build/release}
bench="$build/bench/orvalis_bench"
[ -x "$bench" ] || { echo "build the release preset first ($bench is missing)"; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
ORVALIS_SOAK_TAKE_SECONDS=601 "$bench" --benchmark_filter='^App/Soak/Take' \
    --benchmark_out="$out" --benchmark_out_format=json
# Counters from the JSON report (awk: nothing beyond the base system).
value() { awk -v key="\"$1\"" '$1 == key":" { gsub(/,/, "", $2); printf "%.0f", $2 + 0; exit }' "$out"; }
value_mb() { awk -v key="\"$1\"" '$1 == key":" { gsub(/,/, "", $2); printf "%.1f", $2 + 0; exit }' "$out"; }
frames=$(value take_frames)
size=$(value file_bytes)
decoded=$(value decoded_frames)
before=$(value_mb rss_before_MB)
during=$(value_mb rss_recording_MB)
after=$(value_mb rss_after_MB)
echo "take $frames frames, file $size bytes, decoded $decoded frames (the decoder reads at most 90 s)"
echo "resident memory: $before MB before, $during MB recording, $after MB after the save"
if [ "$frames" = 28800000 ] && [ "$size" = 172800044 ] && [ "$decoded" -gt 0 ] &&
   awk -v a="$after" -v b="$before" 'BEGIN { exit !(a - b < 16) }'; then
  echo "soak take: PASS"
else
  echo "soak take: FAIL (expected 28800000 frames, 172800044 bytes, memory back within 16 MB)"
  exit 1
fi
