#!/usr/bin/env bash
# The window against the command line on the same searches: all names under
# DIR (default /usr) and a content search over it, each run in the window
# offscreen (qelsearch-bench: Start to the end message, and the longest time
# the UI thread could not answer) and as `qelgrep` listing the same files.
# Prints one line per case with both times and their ratio; BENCH_RUNS runs
# of each (default 3), the median kept. The names case also times
# `qelgrep --files --long`, which stats every entry as the window does.
# Warm page cache: one unmeasured run of each first.
# Last, the preview: two 200 MB files of 3,000-byte lines, each holding the
# word, clicked alternately 20 times (QEL_BENCH_PREVIEW), the longest stall
# from the first click to the last preview shown.
# Usage: bench/window.sh [DIR]; QEL_BUILD_DIR names the build (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-/usr}
build=${QEL_BUILD_DIR:-build}
runs=${BENCH_RUNS:-3}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target qelsearch-bench qelgrep >&2
export QT_QPA_PLATFORM=offscreen

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

run_case() {
  local title=$1 masks=$2 expr=$3
  local -a win=("$build/app/qelsearch-bench" "$dir" "$masks") cli=("$build/cli/qelgrep") long=()
  if [ -n "$expr" ]; then
    win+=("$expr")
    cli+=(-m "$masks" "$expr" "$dir")
  else
    cli+=(--files -m "$masks" "$dir")
    long=("${cli[@]}" --long)
  fi
  "${win[@]}" >/dev/null 2>&1 || true
  "${cli[@]}" 2>/dev/null | wc -l >/dev/null
  local wt=() ct=() lt=() stalls=() rows=0 lines=0
  for _ in $(seq "$runs"); do
    local r
    r=$("${win[@]}" 2>/dev/null)
    rows=$(sed 's/.*rows=\([0-9]*\).*/\1/' <<<"$r")
    wt+=("$(sed 's/.*seconds=\([0-9.]*\).*/\1/' <<<"$r")")
    stalls+=("$(sed 's/.*longest_stall_ms=\([0-9]*\).*/\1/' <<<"$r")")
    local s e
    s=$(date +%s.%N)
    lines=$("${cli[@]}" 2>/dev/null | wc -l)
    e=$(date +%s.%N)
    ct+=("$(echo "$e - $s" | bc)")
    if [ ${#long[@]} -gt 0 ]; then
      s=$(date +%s.%N)
      "${long[@]}" >/dev/null 2>&1
      e=$(date +%s.%N)
      lt+=("$(echo "$e - $s" | bc)")
    fi
  done
  local w c st
  w=$(printf '%s\n' "${wt[@]}" | median)
  c=$(printf '%s\n' "${ct[@]}" | median)
  st=$(printf '%s\n' "${stalls[@]}" | sort -n | tail -1)
  printf '%s: window %.3f s (%s rows, longest UI stall %s ms), qelgrep %.3f s (%s lines), ratio %.2f\n' \
    "$title" "$w" "$rows" "$st" "$c" "$lines" "$(echo "$w / $c" | bc -l)"
  if [ ${#lt[@]} -gt 0 ]; then
    local l
    l=$(printf '%s\n' "${lt[@]}" | median)
    printf '  qelgrep --long (stats every entry) %.3f s, ratio %.2f\n' "$l" "$(echo "$w / $l" | bc -l)"
  fi
}

run_case "names '*' under $dir" '*' ''
run_case "content 'mutex AND thread' under $dir" '*' 'mutex AND thread'

preview_case() {
  local tmp
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  yes "$(printf 'x%.0s' $(seq 1500)) coffee $(printf 'y%.0s' $(seq 1500))" | head -c 200M >"$tmp/wide1.txt" || true
  cp "$tmp/wide1.txt" "$tmp/wide2.txt"
  local stalls=() r
  for _ in $(seq "$runs"); do
    r=$(QEL_BENCH_PREVIEW=20 "$build/app/qelsearch-bench" "$tmp" '*.txt' coffee 2>/dev/null | grep previews=)
    stalls+=("$(sed 's/.*preview_stall_ms=\([0-9]*\).*/\1/' <<<"$r")")
  done
  printf 'preview: two 200 MB files of long lines clicked 20 times, longest UI stall %s ms (of %s runs)\n' \
    "$(printf '%s\n' "${stalls[@]}" | sort -n | tail -1)" "$runs"
}
preview_case
