#!/usr/bin/env bash
# Configures and builds one preset (default: release), every target or the
# ones named after the preset:  bash scripts/build.sh release orvalis_vst3
# ORVALIS_WERROR=ON (set by scripts/test.sh) turns compiler warnings into errors;
# ORVALIS_JOBS limits the parallel compile jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true
cmake --preset "$preset" -DORVALIS_WERROR="${ORVALIS_WERROR:-OFF}" >/dev/null
if (($#)); then
  cmake --build --preset "$preset" -j "${ORVALIS_JOBS:-$(nproc)}" --target "$@"
else
  cmake --build --preset "$preset" -j "${ORVALIS_JOBS:-$(nproc)}"
fi
