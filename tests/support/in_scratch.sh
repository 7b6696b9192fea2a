#!/bin/sh
# in_scratch.sh COMMAND...: runs one test program (or its listing) in a
# scratch folder of its own, made in the system's temporary folder and
# removed when the command ends, whatever its status: the command works in
# its folder's work/ with TMPDIR naming its tmp/, so what a test writes
# beside itself, into temporary files or next to its working folder never
# reaches the build tree or outlives the test. Every test of the suite runs
# through it. The folders may be entered by other users: tests that drop
# their privileges work in them too.
base=${TMPDIR:-/tmp}
dir=$(mktemp -d "$base/corvane-test-XXXXXX") || exit 1
clean() {
  # A test may leave a folder it closed to its own user.
  chmod -R u+rwx "$dir" 2>/dev/null
  rm -rf "$dir"
}
trap 'clean; exit 143' TERM
trap 'clean; exit 130' INT
mkdir "$dir/work" "$dir/tmp" && chmod 755 "$dir" "$dir/work" "$dir/tmp" && cd "$dir/work" || { clean; exit 1; }
TMPDIR="$dir/tmp" "$@"
status=$?
cd / && clean
exit $status
