#!/usr/bin/env bash
# Runs bench_launch_market in a session of its own: an Xvfb display (or the offscreen platform
# with DISPLAY_NUMBER=none), a session bus, and an unlocked keyring on a throw-away directory.
#   bench/run_launch_market.sh BUILD_DIR [bench_launch_market options]
# DISPLAY_NUMBER (default 23) picks the Xvfb display; BENCH_PROGRAM (default bench_launch_market)
# runs another benchmark that needs the same session, such as bench_client_memory.
set -euo pipefail
build_dir=$(realpath "$1")
shift

if [[ -z ${TAVRINO_LAUNCH_SESSION:-} ]]; then
  # The display comes first: services the bus starts on demand inherit its environment.
  display=${DISPLAY_NUMBER:-23}
  if [[ $display == none ]]; then
    export QT_QPA_PLATFORM=offscreen
    TAVRINO_LAUNCH_SESSION=1 exec dbus-run-session -- "$0" "$build_dir" "$@"
  fi
  Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  # Waits for the server to end, so that a run straight after this one finds the display free.
  trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null' EXIT
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  TAVRINO_LAUNCH_SESSION=1 dbus-run-session -- "$0" "$build_dir" "$@"
  exit
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'x' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

"$build_dir/bench/${BENCH_PROGRAM:-bench_launch_market}" "$@"
