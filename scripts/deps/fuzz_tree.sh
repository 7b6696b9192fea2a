# Sourced by the fuzz scripts (after env.sh): fuzz_tree <root> <dir> configures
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
