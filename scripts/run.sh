#!/usr/bin/env bash
# Sets up the machine, builds the VST3 plug-in bundle and installs it for the
# current user, and builds the standalone application ORVALIS Vantry. Fails
# loudly when the bundle or the program was not built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release orvalis_vst3 orvalis_vantry orvalis_stems

bundle="build/release/Orvalis.vst3"
module="$bundle/Contents/x86_64-linux/Orvalis.so"
if [ ! -f "$module" ]; then
  echo "ERROR: the build finished but $module is missing; nothing was installed." >&2
  exit 1
fi
echo
echo "Built $module ($(du -k "$module" | cut -f1) KiB; its debug symbols are in build/release/vst3/Orvalis.so.debug)"

dest_dir="${HOME:?HOME is not set}/.vst3"
mkdir -p "$dest_dir"
# Copy next to the target first, then swap it in, so an older bundle is
# replaced whole and a failed copy leaves it intact.
tmp="$(mktemp -d "$dest_dir/.Orvalis.vst3.XXXXXX")"
cp -R "$bundle" "$tmp/"
rm -rf "$dest_dir/Orvalis.vst3"
mv "$tmp/Orvalis.vst3" "$dest_dir/Orvalis.vst3"
rmdir "$tmp"
echo "Installed the VST3 plug-in to $dest_dir/Orvalis.vst3"

app="build/release/app/orvalis-vantry"
if [ ! -x "$app" ]; then
  echo "ERROR: the build finished but $app is missing." >&2
  exit 1
fi
echo "Built the standalone application: $app (start it on a desktop; its stems are in build/release/app/Stems)"
