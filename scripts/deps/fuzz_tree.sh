# Sourced by the fuzz scripts. fuzz_tree <root> <dir> configures the fuzz
# build tree once (after env.sh): clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, CORVANE_FUZZ on.
fuzz_tree() {
  local root=$1 dir=$2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCORVANE_DEPS_PREFIX="$DEPS_PREFIX" \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" \
      -DCORVANE_SANITIZE=ON -DCORVANE_FUZZ=ON >/dev/null
  fi
}

# fuzz_length <default seconds> [seconds | --smoke] reads a script's first
# argument: how long each target runs. It sets secs, the seconds of each
# run, and fuzz_smoke. --smoke is the short check scripts/test makes of every
# target: a fixed number of runs from its seeds (fuzz_smoke_runs, about 10 s
# of each target on our machines), with the default seconds only as a bound
# for a machine far slower than ours.
fuzz_length() {
  secs=$1 fuzz_smoke=0
  case "${2:-}" in
    "") ;;
    --smoke) fuzz_smoke=1 ;;
    *[!0-9]* | 0) echo "$(basename "$0"): the run's length is a number of seconds or --smoke, not '$2'" >&2; exit 2 ;;
    *) secs=$2 ;;
  esac
}
declare -A fuzz_smoke_runs=(
  [game_config_fuzz]=8000 [fuzz_debug_request]=50000
  [fuzz_cue_sheet]=40000 [fuzz_iso9660]=6000 [fuzz_image_open]=60000 [fuzz_ps1_exe]=200000
  [fuzz_ips_apply]=5000 [fuzz_bps_apply]=4000000 [fuzz_rom_patch_apply]=10000
  [fuzz_keybinds_ini]=4000 [fuzz_input_ini]=4000 [fuzz_emoji_scan]=250000 [fuzz_moderation_ini]=3000
  [fuzz_mod_manifest]=12000 [fuzz_mod_state]=30000 [fuzz_mod_zip]=90000
  [fuzz_native_sections]=90000)

# fuzz_run <dir> <target binary> <seed dir> [libFuzzer options...] runs one
# target on its corpus ($dir/corpus/<target>) and the seeds, keeps what it
# finds in $dir/findings and its log in $dir/<target>.log, and prints one line
# of executions and findings. A run that ends in anything but success (a
# crash, a sanitizer's report, a leak, a hang of 10 s on one input, a broken
# check of the target's own) leaves its status in fuzz_status and marks the
# script failed for fuzz_finish.
fuzz_failed=0
fuzz_run() {
  local dir=$1 bin=$2 seeds=$3
  shift 3
  local t corpus log runs=-1 speed cov found
  t=$(basename "$bin")
  [ "${fuzz_smoke:-0}" = 1 ] && runs=${fuzz_smoke_runs[$t]:-10000}
  corpus="$dir/corpus/$t"
  log="$dir/$t.log"
  mkdir -p "$corpus" "$dir/findings"
  set +e
  "$bin" "$corpus" "$seeds" -runs="$runs" "$@" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$t-" >"$log" 2>&1
  fuzz_status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)  # none when a seed fails at once
  found=$(ls "$dir/findings" | grep -c "^$t-" || true)
  echo "$t: ${runs:-?} executions (${speed:-?}/s), ${cov:-cov: ?}, corpus $(ls "$corpus" | wc -l), findings $found, exit $fuzz_status"
  if [ "$fuzz_status" != 0 ]; then
    fuzz_failed=1
    echo "$t: FAILED; its log is $log" >&2
    grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|deadly signal|ALARM|Test unit written' "$log" >&2 || true
  fi
}

# fuzz_finish: the script's exit, with failure when any target's run failed.
fuzz_finish() {
  exit "$fuzz_failed"
}
