#!/usr/bin/env bash
# Builds the fuzz targets (cmake --preset fuzz: clang-14, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, in build-fuzz/) and runs
# each for a bounded time on its corpus.
#
#   fuzz/run.sh [DURATION] [TARGET...]
#
# DURATION is per target: 20 (seconds, the default), 90s, 15m, 2h. TARGET
# names (fuzz_compile, fuzz_content, fuzz_wildcard, fuzz_decode, fuzz_cli,
# fuzz_archive, fuzz_pdf, fuzz_office, fuzz_xml) pick some; the default is all. FUZZ_JOBS=N runs N fuzzing processes per
# target side by side (libFuzzer's -jobs=N -workers=N): on a 2-core machine
# FUZZ_JOBS=2 for a long run, e.g. FUZZ_JOBS=2 fuzz/run.sh 15m.
#
# First the inputs under fuzz/regressions/TARGET/ are run once each (inputs
# that once failed and are fixed). Then each target runs on a working corpus
# build-fuzz/corpus/TARGET (new inputs go there) seeded from
# fuzz/corpus/TARGET, and for the content sources from the files the tests
# generate (tests/source/make_fixtures.py --seeds). A failing input is
# written to build-fuzz/crashes/TARGET/ and the script exits 1. The last line per target gives the executions.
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

cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

root=$(pwd)
python3 tests/source/make_fixtures.py --seeds build-fuzz/seeds
dictionary() {
  case "$1" in
    fuzz_compile | fuzz_content) echo "-dict=$root/fuzz/expression.dict" ;;
    fuzz_cli) echo "-dict=$root/fuzz/cli.dict" ;;
  esac
}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  bin=$root/build-fuzz/fuzz/$t
  work=$root/build-fuzz/corpus/$name crashes=$root/build-fuzz/crashes/$name logs=$root/build-fuzz/logs/$name
  mkdir -p "$work" "$crashes" "$logs"
  rm -f "$logs"/*.log

  if compgen -G "fuzz/regressions/$name/*" >/dev/null; then
    if ! "$bin" fuzz/regressions/"$name"/* >"$logs/regressions.log" 2>&1; then
      echo "$t: a regression input fails again (see $logs/regressions.log)" >&2
      failed=1
      continue
    fi
  fi

  args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$crashes/" $(dictionary "$t"))
  [ "$jobs" -gt 1 ] && args+=(-jobs="$jobs" -workers="$jobs")
  status=0
  # With -jobs libFuzzer writes fuzz-N.log into the current directory.
  seeds=()
  for d in "$root/fuzz/corpus/$name" "$root/build-fuzz/seeds/$name"; do [ -d "$d" ] && seeds+=("$d"); done
  (cd "$logs" && exec "$bin" "${args[@]}" "$work" "${seeds[@]}" >"$logs/main.log" 2>&1) || status=$?
  # With -jobs the main log repeats each job's log: count the jobs' own.
  counted=("$logs/main.log")
  [ "$jobs" -gt 1 ] && counted=("$logs"/fuzz-*.log)
  runs=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "${counted[@]}")
  if [ "$status" -ne 0 ] || grep -qE '^==[0-9]+==ERROR|^SUMMARY: |deadly signal|Test unit written' "$logs"/*.log; then
    echo "$t: FAILED after ${runs:-?} executions; input in $crashes/, log in $logs/" >&2
    grep -hE 'ERROR|SUMMARY|fuzz_[a-z]+:|Test unit written' "$logs"/*.log | head -20 >&2
    failed=1
  else
    echo "$t: ${runs:-0} executions in ${seconds} s x $jobs, corpus $(ls "$work" | wc -l) inputs, no failure"
  fi
done
exit $failed
