#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest;
# then runs the threaded tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

# The threaded tests again under ThreadSanitizer (library and those tests only).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=thread -DQEL_WITH_UI=OFF >/dev/null
if cmake --build build-tsan --target help | grep qel_threads_tests >/dev/null; then
  cmake --build build-tsan -j"$jobs" --target qel_threads_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads --timeout 300
fi
