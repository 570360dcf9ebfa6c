#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, and the package lists
# are only refreshed when something is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git binutils
  # The German locale for the test that numbers in text ignore the process locale.
  locales
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  juce-modules-source-data
  libcairo2-dev libpango1.0-dev libfontconfig-dev libpng-dev
  fonts-inter fonts-jetbrains-mono fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core
  xvfb libxtst-dev zenity xdg-utils jackd2
  # xdpyinfo (run.sh: is a display usable?) and xwininfo (bench/app_start_idle.sh).
  x11-utils
  libx11-dev libxext-dev libxfixes-dev libxi-dev
  portaudio19-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  # A real host's VST3 scanner (ardour-vst3-scanner) for the bundle test;
  # about 30 MB to download, half a minute to install.
  ardour
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# de_DE.UTF-8 generated once, so the locale test runs everywhere.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
