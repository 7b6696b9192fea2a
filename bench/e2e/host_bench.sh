#!/usr/bin/env bash
# host_bench.sh [seconds] [build dir]: the built program on the demo disc,
# headless (software rasteriser, no frame pacing; the demo's code runs
# compiled, the program carrying it translated as its game), stopped by
# SIGTERM after the given wall seconds (10 unless given). Prints guest
# seconds per wall second from the VBlank count of the run's last-run report
# (60 VBlanks a guest second) and the exit trace's dispatch figures (how many
# instructions the interpreter ran instead of compiled code).
set -euo pipefail
secs=${1:-10}
build=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
start=$(date +%s.%N)
"$build/host/corvane" --bios "$build/generated/testrom.rom" --disc "$build/demo/disc/demo.cue" --headless \
  --memcard-dir "$work" >out.txt 2>err.txt &
pid=$!
sleep "$secs"
kill -TERM "$pid"
wait "$pid" || true
end=$(date +%s.%N)
frames=$(grep -o '"frame":[0-9]*' psx_last_run_report.json | head -1 | cut -d: -f2)
if [ -z "$frames" ] || ! grep -q "tty: demo: first frame" err.txt; then
  echo "host_bench: the demo did not run" >&2
  cat err.txt >&2
  exit 1
fi
awk -v f="$frames" -v a="$start" -v b="$end" 'BEGIN {
  wall = b - a; guest = f / 60.0;
  printf "road: the program headless (test ROM and demo translated, software rasteriser, no frame pacing)\n";
  printf "vblanks: %d, guest %.2f s, wall %.2f s (start-up included)\n", f, guest, wall;
  printf "guest seconds per wall second: %.2f\n", guest / wall }'
grep -o '"dispatch": {[^}]*}' psx_cps_exit_trace.json || true
