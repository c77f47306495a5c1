#!/usr/bin/env bash
# Takes the documentation's pictures: runs qelsearch-shot under Xvfb, which
# opens the main window, searches this checkout's search/ directory for C++
# sources holding a sample expression, previews the first file found and
# saves what the X server shows of the window (hit counts, totals, preview); then the builder
# window in its simple and its extended interface (docs/builder-simple.png,
# docs/builder-extended.png).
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
for kind in simple extended; do
  xvfb-run -a -s "-screen 0 1280x800x24" "$build"/app/qelsearch-shot --builder "$kind" "docs/builder-$kind.png"
  echo "wrote docs/builder-$kind.png"
done
