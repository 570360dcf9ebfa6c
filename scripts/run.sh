#!/usr/bin/env bash
# Sets up the machine, builds everything and reports what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
echo
echo "Built in build/release:"
find build/release -maxdepth 4 \( -name '*.so' -o -name '*.a' -o -type f -perm -u+x \) \
  -not -path '*/CMakeFiles/*' -not -name '*.cmake' | sort
