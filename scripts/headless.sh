#!/usr/bin/env bash
# Runs a command inside a private Xvfb display with a window manager. JUCE's first window fails with
# BadAtom on a bare Xvfb, because only a window manager creates the atoms it looks up.
set -euo pipefail

if [ "${1:-}" = "--inside-xvfb" ]; then
    shift
    matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
    window_manager=$!
    trap 'kill "$window_manager" 2>/dev/null || true' EXIT
    sleep 1
    "$@"
    exit
fi

exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inside-xvfb "$@"
