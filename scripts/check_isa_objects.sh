#!/usr/bin/env bash
# Checks that code compiled for AVX2/FMA or AVX-512 cannot reach a processor
# without them through the linker: no function defined in a *_avx2.cpp or
# *_avx512.cpp object may also be defined in a baseline object of the same
# library, or the linker may keep the wide copy of a shared inline function
# for the baseline callers too.  Usage: scripts/check_isa_objects.sh <build-dir>
set -euo pipefail
build="${1:?usage: check_isa_objects.sh <build-dir>}"
status=0
checked=0
while IFS= read -r -d '' dir; do
  mapfile -d '' wide < <(find "$dir" -name '*_avx2.cpp.o' -print0 -o -name '*_avx512.cpp.o' -print0)
  ((${#wide[@]})) || continue
  mapfile -d '' base < <(find "$dir" -name '*.o' ! -name '*_avx2.cpp.o' ! -name '*_avx512.cpp.o' -print0)
  baseSyms=$(mktemp)
  if ((${#base[@]})); then
    nm --defined-only "${base[@]}" 2>/dev/null | awk '$2 ~ /^[TW]$/ {print $3}' | sort -u >"$baseSyms"
  fi
  for obj in "${wide[@]}"; do
    checked=$((checked + 1))
    shared=$(nm --defined-only "$obj" | awk '$2 ~ /^[TW]$/ {print $3}' | sort -u | comm -12 - "$baseSyms")
    if [[ -n "$shared" ]]; then
      echo "$obj defines functions a baseline object also defines:" >&2
      c++filt <<<"$shared" | sed 's/^/  /' >&2
      status=1
    fi
  done
  rm -f "$baseSyms"
done < <(find "$build" -type d -name '*.dir' -print0)
((checked)) || { echo "no *_avx2/*_avx512 objects under $build" >&2; exit 1; }
((status)) || echo "checked $checked wide-instruction objects: none shares a function with baseline code"
exit "$status"
