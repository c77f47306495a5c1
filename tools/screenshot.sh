#!/usr/bin/env bash
# Takes the documentation's picture of the main window: runs qelsearch-shot
# under Xvfb, which opens the window, searches this checkout's search/
# directory for C++ sources and saves what the X server shows of the window.
# Usage: tools/screenshot.sh [OUT.png]   (default docs/main-window.png);
# QEL_BUILD_DIR names the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
out=${1:-docs/main-window.png}
build=${QEL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target qelsearch-shot >&2
xvfb-run -a -s "-screen 0 1280x800x24" "$build"/app/qelsearch-shot "$PWD/search" "$out"
echo "wrote $out"
