#!/usr/bin/env bash
# Benchmarks searching inside compressed files and documents, warm page
# cache, on a generated tree (bench/gen_inside.py): 1,000 .gz files and 200
# PDFs, one word in every 10th of each.
#   archives:  qelgrep -z -n WORD gz/   against  ugrep -z -n WORD gz/
#              (equal work: the same lines of the same members, checked first)
#   both:      qelgrep -z --documents -n WORD over the whole tree (no peer
#              reads PDF text without an outside converter), for the record
#   none:      qelgrep -z --documents WORD over a plain tree against the same
#              search without the options: the cost of looking (should be 1.0)
# hyperfine alternates the commands of each pair; CPU time and peak memory
# from /usr/bin/time -v. Results: bench/out/inside-results.md (also printed).
#
#   bench/inside.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/bench/out
mkdir -p "$out"
tools/install-deps.sh ugrep hyperfine time

echo "building a release qelgrep..." >&2
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DQEL_WITH_UI=OFF -DQEL_WITH_TESTS=OFF >/dev/null
cmake --build "$out/build" -j"$(nproc)" --target qelgrep >/dev/null
q=$out/build/cli/qelgrep

tree=$out/inside
if [ ! -f "$tree/stamp" ]; then
  rm -rf "$tree"
  python3 bench/gen_inside.py "$tree"
  # The plain tree: the same texts, decompressed.
  mkdir -p "$tree/plain"
  for f in "$tree"/gz/*.gz; do b=$(basename "$f" .gz); gzip -dc "$f" >"$tree/plain/$b"; done
  touch "$tree/stamp"
fi
word=zephyrine
res=$out/inside-results.md

# Equal work: the same member lines, in any order.
"$q" -z -n --no-heading --color never "$word" "$tree/gz" | sort >"$out/inside-qel.txt"
ugrep -z -n --color=never "$word" "$tree/gz" | sed 's/{\([^}]*\)}//' | sort >"$out/inside-ugrep.txt"
if ! cmp -s "$out/inside-qel.txt" "$out/inside-ugrep.txt"; then
  echo "not equal work: qelgrep and ugrep found other lines (bench/out/inside-*.txt)" >&2
  diff "$out/inside-qel.txt" "$out/inside-ugrep.txt" | head >&2
  exit 1
fi
lines=$(wc -l <"$out/inside-qel.txt")
pdfs=$("$q" --documents -c "$word" "$tree/pdf")

measure() {  # name, command...: CPU seconds and peak MiB of one run
  /usr/bin/time -f "%U %S %M" -o "$out/inside-time.txt" "${@:2}" >/dev/null 2>&1 || true
  read -r u s m <"$out/inside-time.txt"
  printf '| %s | %.2f | %.1f |\n' "$1" "$(echo "$u + $s" | bc)" "$(echo "$m / 1024" | bc -l)"
}

hyperfine -N -w 2 -r 10 --export-markdown "$out/inside-archives.md" \
  "$q -z -n --no-heading --color never $word $tree/gz" "ugrep -z -n --color=never $word $tree/gz" >&2
hyperfine -N -w 1 -r 5 --export-markdown "$out/inside-both.md" \
  "$q -z --documents -n --no-heading --color never $word $tree/gz $tree/pdf" >&2
hyperfine -N -w 2 -r 10 --export-markdown "$out/inside-none.md" \
  "$q -z --documents $word $tree/plain" "$q $word $tree/plain" >&2

{
  echo "# Inside archives and documents ($(date -u +%F), $(nproc) cores, warm cache)"
  echo
  echo "Equal work: $lines lines in the .gz members, the same from both tools; $pdfs PDFs found."
  echo
  echo "## 1,000 .gz files: qelgrep -z -n against ugrep -z -n"
  cat "$out/inside-archives.md"
  echo
  echo "## 1,000 .gz files and 200 PDFs: qelgrep -z --documents -n"
  cat "$out/inside-both.md"
  echo
  echo "## A plain tree: the options on against off"
  cat "$out/inside-none.md"
  echo
  echo "| Run | CPU s | peak MiB |"
  echo "|---|---|---|"
  measure "qelgrep -z -n (gz)" "$q" -z -n "$word" "$tree/gz"
  measure "ugrep -z -n (gz)" ugrep -z -n "$word" "$tree/gz"
  measure "qelgrep -z --documents -n (gz + pdf)" "$q" -z --documents -n "$word" "$tree/gz" "$tree/pdf"
} | tee "$res"
