#!/bin/sh
# Runs a test program on an X server of its own (Xvfb, 1280x800 unless KV_X11_SCREEN says
# otherwise, as WxHxDEPTH; more Xvfb arguments in KV_XVFB_ARGS) under openbox, on a session bus
# of its own, and ends both afterwards: `x11-session.sh PROGRAM [ARGUMENTS...]`.
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-x11.XXXXXX")
mkdir -m 700 "$work/run"
Xvfb -displayfd 3 -screen 0 "${KV_X11_SCREEN:-1280x800x24}" -nolisten tcp ${KV_XVFB_ARGS:-} 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if ! [ -s "$work/display" ]; then
  echo "x11-session: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2
  kill $xvfb 2>/dev/null; rm -rf "$work"; exit 1
fi
DISPLAY=:$(cat "$work/display"); export DISPLAY
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/run"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
openbox --sm-disable >"$work/openbox.log" 2>&1 &
openbox=$!
# openbox has taken the screen once it names itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1
done
dbus-run-session -- "$@"
status=$?
kill $openbox $xvfb 2>/dev/null
wait $openbox $xvfb 2>/dev/null
rm -rf "$work"
exit $status
