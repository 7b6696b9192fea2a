#!/usr/bin/env bash
# launcher_idle.sh [seconds] [build dir]: the CPU an idle launcher takes.
# Starts the built program's launcher on the demo disc, with nothing moving
# and no input, once on SDL's offscreen driver and once under a virtual X
# server (Xvfb, when it is installed), both drawing with Mesa's llvmpipe;
# after the launcher's first frame it lets it sit for the given seconds (10
# unless given) and reads the process's user and system time over them from
# /proc. Prints, per window system, the share of one core taken and the
# machine's load average beside it; then stops the program with SIGTERM
# and checks that it ended, within 5 s, with status 0.
set -euo pipefail
secs=${1:-10}
build=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/release}
program=$build/host/corvane
[ -x "$program" ] || { echo "launcher_idle: $program is not built (scripts/build release)" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
hz=$(getconf CLK_TCK)

# CPU ticks (user + system) of process $1.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure <name> <environment...>: one idle launcher under that environment.
measure() {
  local name=$1
  shift
  local dir=$work/$name
  mkdir -p "$dir"
  (cd "$dir" && exec env "$@" SDL_AUDIO_DRIVER=dummy PSX_LAUNCHER_BOOT_TIMING=1 APPIMAGE="$dir/corvane" \
    "$program" --bios "$build/generated/testrom.rom" --disc "$build/demo/disc/demo.cue" \
    --game "$build/demo/game.toml" --memcard-dir "$dir/cards" --launcher >"$dir/out.txt" 2>"$dir/err.txt") &
  local pid=$!
  pids+=("$pid")
  local waited=0
  until grep -q "vui:first_swap" "$dir/err.txt" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    if [ "$waited" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "launcher_idle: the launcher did not show its first frame ($name)" >&2
      cat "$dir/err.txt" >&2
      exit 1
    fi
  done
  sleep 1  # the first frames' settling is not idle time
  local before after
  before=$(ticks "$pid")
  sleep "$secs"
  after=$(ticks "$pid")
  awk -v t=$((after - before)) -v hz="$hz" -v s="$secs" -v n="$name" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    'BEGIN { printf "idle launcher (%s): %.3f of a core over %d s (load average %s)\n", n, t / hz / s, s, load }'
  kill -TERM "$pid"
  local tenths=0
  while kill -0 "$pid" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    sleep 0.1
    tenths=$((tenths + 1))
    if [ "$tenths" -ge 50 ]; then
      kill -KILL "$pid"
      wait "$pid" 2>/dev/null || true
      echo "launcher_idle: the launcher did not stop within 5 s of SIGTERM ($name)" >&2
      exit 1
    fi
  done
  local status=0
  wait "$pid" || status=$?
  echo "stopped by SIGTERM in $((tenths * 100)) ms or less, status $status ($name)"
  [ "$status" -eq 0 ] || { echo "launcher_idle: the stopped launcher ended with status $status ($name)" >&2; exit 1; }
}

measure offscreen SDL_VIDEO_DRIVER=offscreen
if command -v Xvfb >/dev/null; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
  pids+=("$!")
  read -r -t 20 number <&3 || { echo "launcher_idle: Xvfb did not start" >&2; exit 1; }
  measure xvfb SDL_VIDEO_DRIVER=x11 DISPLAY=":$number"
fi
