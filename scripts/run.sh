#!/usr/bin/env bash
# Sets up the machine, builds the VST3 plug-in bundle and installs it for the
# current user, builds the standalone application ORVALIS Vantry and installs
# it under ~/.local, then starts it when a display answers (otherwise runs its
# demo session). Fails loudly when the bundle or the program was not built.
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

# ORVALIS Vantry under ~/.local: the program in bin/, its stems and manual in
# share/orvalis/ (where it looks for them, beside its bin/ folder). Each part
# is copied next to its place first and then moved in, so an older copy is
# replaced whole.
prefix="$HOME/.local"
share="$prefix/share/orvalis"
mkdir -p "$prefix/bin" "$share"
install_file() {  # source, destination file
  local tmp
  tmp="$(mktemp "$(dirname "$2")/.orvalis.XXXXXX")"
  cp "$1" "$tmp"
  chmod --reference="$1" "$tmp"
  mv -f "$tmp" "$2"
}
install_file "$app" "$prefix/bin/orvalis-vantry"
install_file build/release/app/ORVALIS_User_Manual.html "$share/ORVALIS_User_Manual.html"
tmp="$(mktemp -d "$share/.Stems.XXXXXX")"
cp -R build/release/app/Stems "$tmp/"
rm -rf "$share/Stems"
mv "$tmp/Stems" "$share/Stems"
rmdir "$tmp"
demo_script=""
if [ -f build/release/app/demo_session.txt ]; then
  install_file build/release/app/demo_session.txt "$share/demo_session.txt"
  demo_script="$share/demo_session.txt"
fi
echo "Installed ORVALIS Vantry:"
echo "  program  $prefix/bin/orvalis-vantry"
echo "  stems    $share/Stems ($(ls "$share/Stems" | wc -l) files)"
echo "  manual   $share/ORVALIS_User_Manual.html"

# With a display that answers, the application runs in the foreground.
if [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && xdpyinfo >/dev/null 2>&1; then
  echo "Starting ORVALIS Vantry on display $DISPLAY (close its window or press Ctrl+Q to quit)"
  exec "$prefix/bin/orvalis-vantry"
fi
echo
echo "No usable X display (DISPLAY is ${DISPLAY:-not set}), so the window cannot open."
if [ -n "$demo_script" ]; then
  demo_dir="$PWD/build/release/demo"
  mkdir -p "$demo_dir"
  echo "Running the demo session instead (a stem, a take, an export, a screenshot):"
  (cd "$demo_dir" && "$prefix/bin/orvalis-vantry" --blind-user-session "$demo_script")
  echo "The demo's files are in $demo_dir:"
  ls -l "$demo_dir"
else
  echo "Start $prefix/bin/orvalis-vantry from a desktop session to use it."
fi
