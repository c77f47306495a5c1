#!/usr/bin/env bash
# Installs what is missing, then runs, each from its CMake preset:
#  1. ci: everything with GCC and the stricter warnings as errors, every test
#     (the install, the packages and the headers compiled on their own
#     included);
#  2. asan: one clang-14 build, the same warnings as errors, with
#     AddressSanitizer and UndefinedBehaviorSanitizer and libFuzzer's
#     coverage: the tests without Qt (those labelled slow or install left
#     out), then each fuzz target for QEL_FUZZ_TIME seconds (20 by default)
#     on its corpus, two at a time;
#  3. tsan: the threaded tests under ThreadSanitizer.
# Each pass builds only the targets it runs.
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
step() { printf '\n== %s (%s)\n' "$*" "$(date +%T)"; }

step "ci build"
cmake --preset ci >/dev/null
cmake --build --preset ci -j"$jobs"
if [ $quick = 1 ]; then
  step "ci tests without those labelled slow"
  ctest --preset ci-quick -j"$jobs"
  exit 0
fi
# Many ci tests wait on the disk (files of GiBs, the packages), so the clang
# build runs beside them; their report follows the build.
step "ci, every test (report in build-ci/test.log), and beside them the clang-14 build"
ctest --preset ci -j"$jobs" >build-ci/test.log 2>&1 &
ci_tests=$!
trap 'kill $ci_tests 2>/dev/null || true' EXIT
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
if ! wait $ci_tests; then
  cat build-ci/test.log
  echo "test.sh: ci tests failed (build-ci/test.log)" >&2
  exit 1
fi
trap - EXIT
sed -n '/tests passed/,$p' build-ci/test.log

step "clang-14, AddressSanitizer and UndefinedBehaviorSanitizer: the tests"
ctest --preset asan -j"$jobs"

step "fuzz targets, ${QEL_FUZZ_TIME:-20} s each"
FUZZ_PARALLEL=$jobs fuzz/run.sh "${QEL_FUZZ_TIME:-20}"

step "ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan -j"$jobs"
step "all passed"
