#!/usr/bin/env bash
# Builds the fuzz targets (cmake --preset asan: clang-14, libFuzzer's
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/,
# the build the sanitizer tests use too) and runs each for a bounded time on
# its corpus.
#
#   fuzz/run.sh [DURATION] [TARGET...]
#
# DURATION is per target: 20 (seconds, the default), 90s, 15m, 2h. TARGET
# names (fuzz_compile, fuzz_content, fuzz_wildcard, fuzz_decode, fuzz_cli,
# fuzz_archive, fuzz_pdf, fuzz_office, fuzz_xml) pick some; the default is
# all. FUZZ_JOBS=N runs N fuzzing processes per target side by side (libFuzzer's -jobs=N -workers=N): on a 2-core machine
# FUZZ_JOBS=2 for a long run, e.g. FUZZ_JOBS=2 fuzz/run.sh 15m.
# FUZZ_PARALLEL=N runs N targets at a time instead (test.sh: one per core).
#
# First the inputs under fuzz/regressions/TARGET/ are run once each (inputs
# that once failed and are fixed). Then each target runs on a working corpus
# build-asan/corpus/TARGET (new inputs go there) seeded from
# fuzz/corpus/TARGET, and for the content sources from the files the tests
# generate (tests/source/make_fixtures.py --seeds). A failing input is
# written to build-asan/crashes/TARGET/ and the script exits 1. The last
# line per target gives the executions.
set -euo pipefail
cd "$(dirname "$0")/.."

duration=${1:-20}
shift || true
case "$duration" in
  *h) seconds=$(( ${duration%h} * 3600 )) ;;
  *m) seconds=$(( ${duration%m} * 60 )) ;;
  *s) seconds=${duration%s} ;;
  *) seconds=$duration ;;
esac
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_compile fuzz_content fuzz_wildcard fuzz_decode fuzz_cli
                                     fuzz_archive fuzz_pdf fuzz_office fuzz_xml)
jobs=${FUZZ_JOBS:-1}
parallel=${FUZZ_PARALLEL:-1}

cmake --preset asan >/dev/null
cmake --build build-asan -j"$(nproc)" --target "${targets[@]}"

root=$(pwd)
python3 tests/source/make_fixtures.py --seeds build-asan/seeds
dictionary() {
  case "$1" in
    fuzz_compile | fuzz_content) echo "-dict=$root/fuzz/expression.dict" ;;
    fuzz_cli) echo "-dict=$root/fuzz/cli.dict" ;;
  esac
}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# One target; returns 1 when it failed.
fuzz_one() {
  local t=$1
  local name=${t#fuzz_}
  local bin=$root/build-asan/fuzz/$t
  local work=$root/build-asan/corpus/$name crashes=$root/build-asan/crashes/$name logs=$root/build-asan/logs/$name
  mkdir -p "$work" "$crashes" "$logs"
  rm -f "$logs"/*.log

  if compgen -G "fuzz/regressions/$name/*" >/dev/null; then
    if ! "$bin" fuzz/regressions/"$name"/* >"$logs/regressions.log" 2>&1; then
      echo "$t: a regression input fails again (see $logs/regressions.log)" >&2
      return 1
    fi
  fi

  local args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$crashes/" $(dictionary "$t"))
  [ "$jobs" -gt 1 ] && args+=(-jobs="$jobs" -workers="$jobs")
  local status=0 runs counted
  # With -jobs libFuzzer writes fuzz-N.log into the current directory.
  local seeds=()
  for d in "$root/fuzz/corpus/$name" "$root/build-asan/seeds/$name"; do [ -d "$d" ] && seeds+=("$d"); done
  (cd "$logs" && exec "$bin" "${args[@]}" "$work" "${seeds[@]}" >"$logs/main.log" 2>&1) || status=$?
  # With -jobs the main log repeats each job's log: count the jobs' own.
  counted=("$logs/main.log")
  [ "$jobs" -gt 1 ] && counted=("$logs"/fuzz-*.log)
  runs=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "${counted[@]}")
  if [ "$status" -ne 0 ] || grep -qE '^==[0-9]+==ERROR|^SUMMARY: |deadly signal|Test unit written' "$logs"/*.log; then
    echo "$t: FAILED after ${runs:-?} executions; input in $crashes/, log in $logs/" >&2
    grep -hE 'ERROR|SUMMARY|fuzz_[a-z]+:|Test unit written' "$logs"/*.log | head -20 >&2
    return 1
  fi
  echo "$t: ${runs:-0} executions in ${seconds} s x $jobs, corpus $(ls "$work" | wc -l) inputs, no failure"
}

failed=0
pids=()
for t in "${targets[@]}"; do
  if [ "$parallel" -le 1 ]; then
    fuzz_one "$t" || failed=1
    continue
  fi
  fuzz_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || failed=1
done
exit $failed
