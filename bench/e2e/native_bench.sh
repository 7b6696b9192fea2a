#!/usr/bin/env bash
# native_bench.sh [seconds] [rounds] [build dir]: the demo on both OpenGL
# roads under a virtual X server of its own (Xvfb, 1280 x 960 unless
# NATIVE_BENCH_SCREEN gives another WxH; the window fills it): the original
# road and native render mode (--render-mode native), each paced at 59.94 Hz
# for the given wall seconds (60 unless given), in alternating rounds (1
# unless given), each stopped by SIGINT. For every run it prints the guest
# frame rate of the FPS telemetry lines after a warm-up of 10 s (median of
# the lines, and the lowest), the speed beside real time, and the CPU the
# process used over the measured seconds in cores, split into the guest
# thread, llvmpipe's rasteriser threads, the native presenter, the native
# GPU worker and the rest, with the load average at the end of the run;
# then per road the medians over the rounds. CORVANE names another program
# to run (an older build, say) with the build's test ROM and demo disc.
set -euo pipefail
secs=${1:-60}
rounds=${2:-1}
build=${3:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/release}
[ -d "$build" ] && build=$(cd "$build" && pwd)
warm=10
[ "$secs" -gt $((warm + 5)) ] || { echo "native_bench: give more than $((warm + 5)) seconds" >&2; exit 1; }
program=${CORVANE:-$build/host/corvane}
for f in "$program" "$build/generated/testrom.rom" "$build/demo/disc/demo.cue" "$build/demo/game.toml"; do
  [ -e "$f" ] || { echo "native_bench: $f is missing (scripts/build release)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "native_bench: Xvfb is missing" >&2; exit 1; }
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display and writes its number into the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${NATIVE_BENCH_SCREEN:-1280x960}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 display <"$work/display" || { echo "native_bench: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

# CPU ticks per thread group of a process: guest (the main thread),
# llvmpipe, presenter, worker, other.
ticks() {
  local pid=$1 t comm rest
  for t in /proc/"$pid"/task/*; do
    comm=$(cat "$t/comm" 2>/dev/null) || continue
    rest=$(sed 's/^.*) //' "$t/stat" 2>/dev/null) || continue
    set -- $rest
    echo "${t##*/} $comm $((${12} + ${13}))"
  done | awk -v pid="$pid" '{
      if ($1 == pid) g = "guest"; else if ($2 ~ /^llvmpipe/) g = "llvmpipe";
      else if ($2 ~ /^native-presente/) g = "presenter"; else if ($2 == "native-gpu") g = "worker"; else g = "other"
      s[g] += $3 }
    END { printf "%d %d %d %d %d\n", s["guest"], s["llvmpipe"], s["presenter"], s["worker"], s["other"] }'
}

# One run of a road: prints "fps lowest cores guest llvmpipe presenter worker other".
run() {
  local road=$1 dir="$work/$1" args=()
  [ "$road" = native ] && args=(--render-mode native)
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && DISPLAY=":$display" PSX_FPS_TELEMETRY=1 exec "$program" --bios "$build/generated/testrom.rom" \
    --disc "$build/demo/disc/demo.cue" --game "$build/demo/game.toml" --memcard-dir "$dir" --no-launcher \
    "${args[@]}" >out.txt 2>err.txt) &
  local pid=$!
  sleep "$warm"
  local a t0 b t1
  a=$(ticks "$pid")
  t0=$(date +%s.%N)
  sleep $((secs - warm - 1))
  b=$(ticks "$pid")
  t1=$(date +%s.%N)
  sleep 1
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! grep -q "tty: demo: first frame" "$dir/err.txt" "$dir/out.txt"; then
    echo "native_bench: the demo did not run on the $road road" >&2
    tail -20 "$dir/err.txt" >&2
    exit 1
  fi
  # The FPS lines of the measured seconds (one a second from the start).
  grep -h '^\[FPS\] game:' "$dir/err.txt" | tail -n +$((warm + 1)) | awk '{ print $3 }' | sort -n >"$dir/fps.txt"
  awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" 'BEGIN {
      split(a, x, " "); split(b, y, " "); s = (t1 - t0) * hz; total = 0
      for (i = 1; i <= 5; i++) { c[i] = (y[i] - x[i]) / s; total += c[i] } }
    { v[NR] = $1 }
    END { if (NR == 0) { print "0 0 0 0 0 0 0 0"; exit }
      printf "%.1f %.1f %.2f %.2f %.2f %.2f %.2f %.2f\n", v[int((NR + 1) / 2)], v[1], total, c[1], c[2], c[3], c[4], c[5] }' \
    "$dir/fps.txt"
}

print_run() {
  local road=$1 round=$2 f
  read -r -a f <<<"$3"
  printf "%-9s round %d: %5.1f fps (%.2fx, lowest %5.1f), cpu %5.2f cores (guest %.2f, llvmpipe %.2f, presenter %.2f, worker %.2f, other %.2f), load %s\n" \
    "$road" "$round" "${f[0]}" "$(awk -v v="${f[0]}" 'BEGIN { printf "%.2f", v / 59.94 }')" "${f[1]}" "${f[2]}" "${f[3]}" \
    "${f[4]}" "${f[5]}" "${f[6]}" "${f[7]}" "$(cut -d' ' -f1 /proc/loadavg)"
}

echo "$program: cores $(nproc), llvmpipe threads ${LP_NUM_THREADS:-default}, screen ${NATIVE_BENCH_SCREEN:-1280x960}, $secs s a run ($warm s warm-up), $rounds round(s)"
for r in $(seq "$rounds"); do
  for road in original native; do
    line=$(run "$road")
    echo "$line" >>"$work/$road.runs"
    print_run "$road" "$r" "$line"
  done
done
for road in original native; do
  # The median run by frame rate.
  line=$(sort -n -k1,1 "$work/$road.runs" | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }')
  print_run "$road" 0 "$line" | sed 's/round 0/median /'
done
