#!/bin/bash
# Runs a test program in a Wayland session of its own with the desktop portal: headless sway
# (software rendering), pipewire with wireplumber, xdg-desktop-portal with its wlroots and GTK back ends, all on
# a session bus of its own: `wayland-session.sh PROGRAM [ARGUMENTS...]`, as root.
# sway refuses to run as root, so the session runs as nobody; the wlroots portal writes every
# shot to /tmp/out.png, so the session gets a /tmp of its own where it can. The output's background is a
# known pattern, whose file the program finds in KV_PATTERN.
set -u
# Without root it cannot give the session its own /tmp nor become nobody: 77 = skipped.
if [ "$(id -u)" -ne 0 ]; then echo "wayland-session: needs root, skipped" >&2; exit 77; fi
work=$(mktemp -d /var/tmp/kv-wayland.XXXXXX)
chown 65534:65534 "$work"; chmod 755 "$work"
mkdir -p "$work/run" "$work/home/.config/xdg-desktop-portal-wlr" "$work/tmp"
# A screen cast is granted without asking: the wlroots portal takes the one output itself.
printf '[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n' > "$work/home/.config/xdg-desktop-portal-wlr/config"
chown -R 65534:65534 "$work/run" "$work/home"
chmod 700 "$work/run"
convert -size 1280x800 xc:'#ff0000' -fill '#00c000' -draw 'rectangle 640,0 1279,399' \
  -fill '#0000ff' -draw 'rectangle 0,400 639,799' -fill '#ffff00' -draw 'rectangle 640,400 1279,799' \
  -fill '#202020' -draw 'rectangle 600,360 679,439' "$work/pattern.png"
chmod 644 "$work/pattern.png"
# nobody may not reach the build folder (a clone under /root): the program under test and
# the kvetchpad it starts run from copies.
mkdir -p "$work/bin/app"
cp "$1" "$work/bin/"
program="$work/bin/$(basename "$1")"
shift
if [ -n "${KV_BUILD_DIR:-}" ]; then cp "$KV_BUILD_DIR/app/kvetchpad" "$work/bin/app/"; fi
chmod -R a+rX "$work/bin"
cat > "$work/sway.conf" <<CONF
xwayland disable
output HEADLESS-1 resolution 1280x800 position 0,0 bg $work/pattern.png stretch
CONF
cat > "$work/inner.sh" <<'INNER'
cd "$KV_WORK"
sway -c sway.conf > sway.log 2>&1 & sway=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/wayland-1" ] && break; sleep 0.1; done
pipewire > pipewire.log 2>&1 & pipewire=$!
sleep 0.5
# The session manager links a screen cast's stream to its reader.
wireplumber > wireplumber.log 2>&1 & wireplumber=$!
/usr/libexec/xdg-desktop-portal-wlr -l INFO > portal-wlr.log 2>&1 & wlr=$!
/usr/libexec/xdg-desktop-portal > portal.log 2>&1 & portal=$!
for _ in $(seq 100); do
  gdbus introspect --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop 2>/dev/null | grep -q 'portal.Screenshot ' && break
  sleep 0.1
done
# The background is drawn by a client of sway's own, a moment after the output is there.
for _ in $(seq 100); do
  grim /tmp/kv-background.png 2>/dev/null &&
    [ "$(compare -metric AE /tmp/kv-background.png pattern.png null: 2>&1)" = 0 ] && break
  sleep 0.1
done
rm -f /tmp/kv-background.png
"$@"
status=$?
kill $portal $wlr $wireplumber $pipewire $sway 2>/dev/null
exit $status
INNER
session=(setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin
  HOME="$work/home" XDG_RUNTIME_DIR="$work/run" WAYLAND_DISPLAY=wayland-1
  XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland WLR_BACKENDS=headless
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
  KV_WORK="$work" KV_PATTERN="$work/pattern.png" KV_BUILD_DIR="$work/bin"
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}"
  dbus-run-session -- bash "$work/inner.sh" "$program" "$@")
if unshare -m --propagation private true 2>/dev/null; then
  KV_WORK=$work unshare -m --propagation private bash -c '
    set -e
    mount -t tmpfs -o mode=1777 tmpfs "$KV_WORK/tmp"
    mount --move "$KV_WORK/tmp" /tmp
    exec "$@"' inner "${session[@]}" 2>&1
  status=$?
else
  # In a chroot, whose root is no mount point, nothing can be made private: the session shares
  # /tmp, where the portal's file must not be anyone else's.
  if [ -e /tmp/out.png ]; then
    echo "wayland-session: /tmp/out.png belongs to someone else, skipped" >&2
    rm -rf "$work"
    exit 77
  fi
  "${session[@]}" 2>&1
  status=$?
  rm -rf /tmp/out.png
fi
[ $status -eq 0 ] || tail -n 20 "$work"/*.log >&2
rm -rf "$work"
exit $status
