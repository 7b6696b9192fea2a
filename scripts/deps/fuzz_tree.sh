# Sourced by the fuzz scripts (after env.sh). fuzz_tree <root> <dir> configures
# the fuzz build tree once: clang with libFuzzer, AddressSanitizer and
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

# fuzz_run <dir> <target binary> <seed dir> [libFuzzer options...] runs one
# target on its corpus ($dir/corpus/<target>) and the seeds, keeps what it
# finds in $dir/findings and its log in $dir/<target>.log, and prints one line
# of executions and findings. Leaves the target's exit status in fuzz_status.
fuzz_run() {
  local dir=$1 bin=$2 seeds=$3
  shift 3
  local t corpus log runs speed cov found
  t=$(basename "$bin")
  corpus="$dir/corpus/$t"
  log="$dir/$t.log"
  mkdir -p "$corpus" "$dir/findings"
  set +e
  "$bin" "$corpus" "$seeds" "$@" -timeout=10 -print_final_stats=1 -artifact_prefix="$dir/findings/$t-" >"$log" 2>&1
  fuzz_status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  found=$(ls "$dir/findings" | grep -c "^$t-" || true)
  echo "$t: ${runs:-?} executions (${speed:-?}/s), ${cov:-cov: ?}, corpus $(ls "$corpus" | wc -l), findings $found, exit $fuzz_status"
}
