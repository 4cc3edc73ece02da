#!/usr/bin/env bash
# Runs inside dbus-run-session: starts an unlocked gnome-keyring on a throw-away directory, then CTest.
set -euo pipefail
build_dir=$1

keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data"
export XDG_CONFIG_HOME="$keyring_home/config"
export XDG_RUNTIME_DIR="$keyring_home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'tavrino-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

export QT_QPA_PLATFORM=offscreen
export TAVRINO_KEYRING_AVAILABLE=1
# Qt and fontconfig keep caches for the life of the process; leak reports would be noise.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" "${@:2}"
