#!/bin/sh
# under_xvfb.sh XVFB COMMAND...: runs COMMAND with DISPLAY naming an X server
# of its own. Xvfb picks a free display and names it on a pipe (-displayfd),
# so runs side by side never share one. It keeps running between clients
# (-noreset: a reset refuses the next test's connection) and ends with the
# command.
xvfb=$1
shift
dir=$(mktemp -d) || exit 1
mkfifo "$dir/display" || exit 1
"$xvfb" -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$dir/display" >/dev/null 2>&1 &
server=$!
read -r number <"$dir/display"
rm -rf "$dir"
if [ -z "$number" ]; then
  echo "under_xvfb: the X server named no display" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
