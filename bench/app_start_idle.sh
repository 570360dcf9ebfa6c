#!/usr/bin/env bash
# The program as a user starts it: orvalis-vantry on a private Xvfb, timed
# from the exec to its window on the screen, then its resident memory after
# 5 s and 60 s of idling (a stem playing into no device). The in-process
# split of the start is the benchmark App/StartToFirstFrame.
# Usage: bash bench/app_start_idle.sh [build folder, default build/release]
set -euo pipefail
build=${1:-build/release}
prog="$build/app/orvalis-vantry"
[ -x "$prog" ] || { echo "build the release preset first ($prog is missing)"; exit 2; }
for tool in Xvfb xwininfo; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/install-deps.sh)"; exit 2; }
done
home=$(mktemp -d)
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 10 number <&3 || { echo "Xvfb did not start"; exit 1; }
display=":$number"
cleanup() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
start=$(date +%s%N)
DISPLAY=$display HOME=$home "$prog" >/dev/null 2>&1 &
app_pid=$!
until DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q 'ORVALIS Vantry'; do
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended early"; exit 1; }
    sleep 0.005
done
mapped=$(date +%s%N)
echo "start to window on screen: $(( (mapped - start) / 1000000 )) ms (target under 500 ms)"
rss() { awk '/VmRSS/ { printf "%.1f MB", $2 / 1024 }' "/proc/$app_pid/status"; }
sleep 5
echo "resident memory after 5 s idle: $(rss) (target under 150 MB)"
sleep 55
echo "resident memory after 60 s idle: $(rss)"
