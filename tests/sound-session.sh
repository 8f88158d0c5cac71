#!/bin/sh
# Runs a test program with a PipeWire of its own (pipewire and wireplumber on a session bus of
# their own) whose only output, and so the default one, is a null sink named kv-null; ends them
# afterwards: `sound-session.sh PROGRAM [ARGUMENTS...]`. Exits 77 (skipped) without PipeWire.
# Where pipewire-pulse is installed it serves PulseAudio's clients too (ffmpeg -f pulse).
set -u
for program in pipewire wireplumber pw-cli dbus-run-session; do
  command -v $program >/dev/null || { echo "sound-session: no $program" >&2; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-sound.XXXXXX")
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" KV_WORK="$work"
unset PIPEWIRE_REMOTE PULSE_SERVER
cat > "$work/inner.sh" <<'INNER'
cd "$KV_WORK"
pipewire > pipewire.log 2>&1 & pipewire=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
wireplumber > wireplumber.log 2>&1 & wireplumber=$!
pulse=
if command -v pipewire-pulse >/dev/null; then pipewire-pulse > pipewire-pulse.log 2>&1 & pulse=$!; fi
sleep 0.5
pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=kv-null
  media.class=Audio/Sink object.linger=true audio.position=[FL FR] }' > null-sink.log 2>&1
# The session manager makes it the default output once it has seen it.
for _ in $(seq 100); do wpctl status 2>/dev/null | grep -q '\*.*kv-null' && break; sleep 0.1; done
"$@"
status=$?
kill $pulse $wireplumber $pipewire 2>/dev/null
exit $status
INNER
dbus-run-session -- sh "$work/inner.sh" "$@"
status=$?
rm -rf "$work"
exit $status
