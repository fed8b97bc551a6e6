#!/usr/bin/env bash
# The game program itself on a virtual display (run by tests/common/xvfb.sh): started on the
# sample data set, clicked through the prologue, the title and a few pages of the first chapter by
# pointer and key events from outside, a quick save made from its command bar, then quit by the
# menu bar's 終了 with its quit question answered by the Return key. Started once more and ended
# as a desktop ends a program (the terminate signal): at once, without a question, the settings
# written. Checks the exit codes and the files it wrote.
#   xvfb_game.sh MORVANEL SAMPLEWRITE
set -euo pipefail
exe=$1
samplewrite=$2
work=$(mktemp -d /tmp/morvanel-xvfb-XXXXXX)
pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$samplewrite" "$work/game" >/dev/null
mkdir -p "$work/config/morvanel" "$work/run"
chmod 700 "$work/run"
printf '[Software\\Varn\\Morvanel]\nInstPath=%s\n' "$work/game" >"$work/config/morvanel/registry.ini"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy MORVANEL_HEADLESS=0

"$exe" 2>"$work/stderr" &
pid=$!
window=$(timeout 30 xdotool search --sync --name 'Ver 1\.03' | head -1) || fail "no game window"
[[ "$(xdotool getwindowname "$window")" == "霧月館 Ver 1.03" ]] || fail "caption $(xdotool getwindowname "$window")"
eval "$(xdotool getwindowgeometry --shell "$window")"
[[ "$WIDTH" == 640 && "$HEIGHT" == 480 ]] || fail "client area ${WIDTH}x$HEIGHT"

click() {  # x y, in the window
  xdotool mousemove --window "$window" "$1" "$2"
  sleep 0.3
  xdotool click 1
}
sleep 3
click 320 240  # the prologue's page
sleep 2
click 510 257  # はじめから
sleep 7        # the first chapter's opening: a timed wait, fades, the first lines
for _ in 1 2 3; do
  xdotool key --window "$window" Return
  sleep 1.5
done
click 587 392  # Q.SAVE
for _ in $(seq 50); do
  [[ -f "$work/game/MORVANELQ.SAV" ]] && break
  sleep 0.1
done
[[ -f "$work/game/MORVANELQ.SAV" ]] || fail "no quick save"

# 終了 on the menu bar, which the pointer at the top of the window shows: the game asks its
# question in a message box of its own.
xdotool mousemove --window "$window" 300 20
sleep 0.5
click 585 15
box=
for _ in $(seq 100); do
  box=$(xwininfo -root -tree | awk '/"霧月館": / { print $1; exit }')
  [[ -n "$box" ]] && break
  sleep 0.1
done
[[ -n "$box" ]] || fail "no quit question"
sleep 0.3
xdotool windowfocus --sync "$box"
xdotool key Return
code=0
wait "$pid" || code=$?
pid=
[[ "$code" == 0 ]] || fail "exit code $code: $(cat "$work/stderr")"

settings="$work/game/MorvanelX.SAV"
[[ -f "$settings" && $(stat -c %s "$settings") == 3072 ]] || fail "settings file"
[[ "$(head -c 4 "$settings")" == MOR0 ]] || fail "settings magic"
# The quick save's chapter: 第一章 in CP932.
chapter=$(dd if="$work/game/MORVANELQ.SAV" bs=1 skip=4 count=6 2>/dev/null | od -An -tx1 | tr -d ' \n')
[[ "$chapter" == 91e688ea8fcd ]] || fail "quick save chapter $chapter"

# Again, ended by the terminate signal: no question, the settings written, at once.
rm "$settings"
"$exe" 2>"$work/stderr" &
pid=$!
window=$(timeout 30 xdotool search --sync --name 'Ver 1\.03' | head -1) || fail "no game window at the second start"
sleep 3
kill -TERM "$pid"
for _ in $(seq 30); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  xwininfo -root -tree | grep -q '"霧月館": ' && fail "a question after the terminate signal"
  fail "still running 3 s after the terminate signal"
fi
code=0
wait "$pid" || code=$?
pid=
[[ "$code" == 0 ]] || fail "exit code $code after the terminate signal: $(cat "$work/stderr")"
[[ -f "$settings" && $(stat -c %s "$settings") == 3072 ]] || fail "settings file after the terminate signal"
echo "the game ran, saved and quit, and ended at the terminate signal"
