#!/usr/bin/env bash
# Installs what is missing, builds and opens the main search window.
# With arguments it runs the command-line front end instead:
# ./run.sh ARGS is qelgrep ARGS. QEL_BUILD_DIR names the build directory
# (default build).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build=${QEL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(cmake --build "$build" --target help)

if [ $# -gt 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target qelgrep >&2
  exec "$build"/cli/qelgrep "$@"
fi

if ! grep -qw qelsearch <<<"$targets"; then
  echo "run.sh: Qt 6 was not found, so the window cannot be built" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target qelsearch >&2
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)" >&2
  exit 1
fi
exec "$build"/app/qelsearch
