#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb, 1024x768 at 24 bits): the server picks a
# free display number itself, so programs started beside it never share one, the command runs
# with DISPLAY set, and the server ends with it. The command's exit code is this one's.
#   xvfb.sh COMMAND [ARGUMENTS...]
set -euo pipefail
folder=$(mktemp -d /tmp/morvanel-xvfb-XXXXXX)
server=
cleanup() {
  if [[ -n "$server" ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$folder"
}
trap cleanup EXIT
exec 3>"$folder/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$folder/log" 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 200); do
  [[ -s "$folder/display" ]] && break
  kill -0 "$server" 2>/dev/null || { cat "$folder/log" >&2; exit 1; }
  sleep 0.05
done
[[ -s "$folder/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$folder/display")"
code=0
"$@" || code=$?
exit "$code"
