#!/usr/bin/env bash
# Sets up the machine, builds everything, reports what was built and installs
# the plug-in bundle for the current user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
echo
echo "Built in build/release:"
find build/release -maxdepth 4 \( -name '*.so' -o -name '*.a' -o -type f -perm -u+x \) \
  -not -path '*/CMakeFiles/*' -not -name '*.cmake' | sort

bundle="build/release/Orvalis.vst3"
if [ -f "$bundle/Contents/x86_64-linux/Orvalis.so" ]; then
  dest_dir="${HOME:?HOME is not set}/.vst3"
  mkdir -p "$dest_dir"
  # Copy next to the target first, then swap it in, so an older bundle is
  # replaced whole and a failed copy leaves it intact.
  tmp="$(mktemp -d "$dest_dir/.Orvalis.vst3.XXXXXX")"
  cp -R "$bundle" "$tmp/"
  rm -rf "$dest_dir/Orvalis.vst3"
  mv "$tmp/Orvalis.vst3" "$dest_dir/Orvalis.vst3"
  rmdir "$tmp"
  echo
  echo "Installed the VST3 plug-in to $dest_dir/Orvalis.vst3"
fi
