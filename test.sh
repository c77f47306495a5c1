#!/usr/bin/env bash
# Installs what is missing, then runs, each from its CMake preset:
#  1. the ci build (stricter warnings, as errors) and every test with CTest;
#  2. the library, qelgrep and the tests without Qt under AddressSanitizer and
#     UndefinedBehaviorSanitizer (tests labelled slow left out);
#  3. the threaded tests under ThreadSanitizer;
#  4. each fuzz target for a short time on its corpus (QEL_FUZZ_TIME seconds
#     per target, 20 by default).
#
#   ./test.sh           what CI runs
#   ./test.sh --quick   the ci build and the tests not labelled slow
set -euo pipefail
cd "$(dirname "$0")"
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
esac
tools/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
step() { printf '\n== %s\n' "$*"; }

step "ci build"
cmake --preset ci >/dev/null
cmake --build --preset ci -j"$jobs"
if [ $quick = 1 ]; then
  step "ci tests without those labelled slow"
  ctest --preset ci-quick -j"$jobs"
  exit 0
fi
step "ci, every test"
ctest --preset ci -j"$jobs"

step "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

step "ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan -j"$jobs"

step "fuzz targets, ${QEL_FUZZ_TIME:-20} s each"
fuzz/run.sh "${QEL_FUZZ_TIME:-20}"
