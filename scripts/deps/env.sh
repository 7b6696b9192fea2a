# Sourced by the set-up, build and test scripts: where the dependency cache
# lives and how the build finds what it holds. The cache sits outside the
# work tree so fresh clones and CI reruns reuse it.
DEPS_CACHE=${CORVANE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-deps}
source "$(dirname "${BASH_SOURCE[0]}")/versions.sh"
# A digest of a library's own build recipe under scripts/deps/<name>/, empty
# when it has none: a changed recipe rebuilds like a changed version.
deps_recipe() {
  local dir
  dir="$(dirname "${BASH_SOURCE[0]}")/$1"
  [ -d "$dir" ] || return 0
  (cd "$dir" && find . -type f | LC_ALL=C sort | xargs cat) | sha256sum | cut -c1-12
}
deps_tag() {
  local line tag=""
  for line in "${DEPS_SOURCES[@]}"; do
    set -- $line
    tag+="$1-$4-$(deps_recipe "$1")_"
  done
  # Short stable name for this set of versions and recipes.
  printf '%s' "$tag" | sha256sum | cut -c1-12
}
DEPS_PREFIX="$DEPS_CACHE/prefix-$(deps_tag)"
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
# Room for the release and both sanitizer trees at once, so a run of the
# whole suite does not evict what the next one needs.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-15G}
