#!/usr/bin/env bash
# Benchmarks the index on the generated corpus (bench/out/corpus, made by
# bench/run.sh or here), warm page cache, one run:
#   build:   qelgrep --index of the corpus into a fresh database, against one
#            unindexed search of it; peak memory; database size;
#   update:  after 1% of the files changed (rewritten with a word appended);
#   queries: 20 queries of mixed kinds, each timed indexed, unindexed
#            (--no-index) and, where one exists, with the ripgrep pipeline
#            (a word, an AND as rg -l | xargs rg -l, an OR as rg -e -e, a
#            phrase); the file sets are compared (indexed = unindexed always,
#            = ripgrep where it runs).
# Results: bench/out/index-results.md (also printed).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/bench/out
mkdir -p "$out"
tools/install-deps.sh ripgrep hyperfine time

echo "building a release qelgrep..." >&2
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DQEL_WITH_UI=OFF -DQEL_WITH_TESTS=OFF >/dev/null
cmake --build "$out/build" -j"$(nproc)" --target qelgrep >/dev/null
q=$out/build/cli/qelgrep

corpus=$out/corpus
reference="files 25129 bytes 1100330705 hash 98dded4b02d085ac"
if [ ! -f "$out/corpus.stamp" ] || [ "$(cat "$out/corpus.stamp")" != "$reference" ]; then
  g++ -O2 -std=c++20 -o "$out/gen_corpus" bench/gen_corpus.cpp
  echo "generating the corpus (1.1 GB)..." >&2
  rm -rf "$corpus" "$out/corpus.stamp"
  "$out/gen_corpus" "$corpus" >"$out/corpus.stamp"
fi
# The benchmark changes 1% of the files: it works on a copy, so the
# corpus stays the reference.
work=$out/index-corpus
rm -rf "$work"
cp -a "$corpus" "$work"

export XDG_CACHE_HOME=$out/index-cache
rm -rf "$XDG_CACHE_HOME"
db=$XDG_CACHE_HOME/qel/index.sqlite
res=$out/index-results.md
now() { date +%s.%N; }
secs() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$1" "$2"; }

cat "$work"/logs/* >/dev/null
"$q" --no-index zzzzzz "$work" >/dev/null || true  # warms the cache
t0=$(now); "$q" --no-index zzzzzz "$work" >/dev/null || true; t1=$(now)
search=$(secs "$t0" "$t1")
t0=$(now)
/usr/bin/time -f %M -o "$out/index-mem.txt" "$q" --index "$work" >"$out/index-build.txt"
t1=$(now)
build=$(secs "$t0" "$t1")
mem_kb=$(tail -1 "$out/index-mem.txt")
size=$(stat -c %s "$db")
[ -f "$db-wal" ] && size=$((size + $(stat -c %s "$db-wal")))
bytes=$(du -sb "$work" | cut -f1)

# 1% of the files changed: every 100th file gets a line appended.
find "$work" -type f | LC_ALL=C sort | awk 'NR % 100 == 0' | while read -r f; do echo "changed zephyr" >>"$f"; done
t0=$(now); "$q" --index "$work" >"$out/index-update.txt"; t1=$(now)
update=$(secs "$t0" "$t1")

{
  echo "# Index benchmark ($(date -u +%F), $(nproc) cores)"
  echo
  echo "| Measure | Value | Target |"
  echo "|---|---|---|"
  echo "| corpus | $bytes bytes, $(find "$work" -type f | wc -l) files | |"
  echo "| one unindexed search (zzzzzz, every file read) | ${search} s | |"
  echo "| build | ${build} s = $(python3 -c "print(f'{$build/$search:.2f}')")× a search | ≤ 3× |"
  echo "| update after 1% changed | ${update} s = $(python3 -c "print(f'{100*$update/$build:.1f}')")% of the build | ≤ 10% |"
  echo "| database size | $size bytes = $(python3 -c "print(f'{100*$size/$bytes:.1f}')")% of the corpus | ≤ 25% |"
  echo "| peak memory while building | $((mem_kb / 1024)) MiB | ≤ 256 MiB |"
  echo
} >"$res"

# kind|qelgrep options|expression|ripgrep pipeline (empty: none)
queries=(
  "word||quixotic|rg -uuu -i -l -F quixotic DIR"
  "word||zephyr|rg -uuu -i -l -F zephyr DIR"
  "AND||quixotic AND zephyr|rg -uuu -i -l -0 -F quixotic DIR | xargs -0 -r rg -uuu -i -l -F zephyr"
  "OR||quixotic OR zephyr|rg -uuu -i -l -F -e quixotic -e zephyr DIR"
  "case|-s|Quixotic|rg -uuu -l -F Quixotic DIR"
  "case AND|-s|ZEPHYR AND quixotic|rg -uuu -l -0 -F ZEPHYR DIR | xargs -0 -r rg -uuu -l -F quixotic"
  "phrase||'quixotic zephyr'|rg -uuu -i -l -F 'quixotic zephyr' DIR"
  "AND word||quixotic AND treamapluster|rg -uuu -i -l -0 -F quixotic DIR | xargs -0 -r rg -uuu -i -l -F treamapluster"
  "AND word||zephyr AND gribrano|rg -uuu -i -l -0 -F zephyr DIR | xargs -0 -r rg -uuu -i -l -F gribrano"
  "AND 3||quixotic AND zephyr AND pivionopla|rg -uuu -i -l -0 -F quixotic DIR | xargs -0 -r rg -uuu -i -l -0 -F zephyr | xargs -0 -r rg -uuu -i -l -F pivionopla"
  "NOT||zephyr AND NOT quixotic|"
  "minus||zephyr - pivionopla|"
  "wildcard||quix*c|"
  "wildcard||zeph?r AND quix*|"
  "NEAR||quixotic NEAR zephyr|"
  "OR AND||(quixotic OR zephyr) AND ndaitruplef|"
  "absent||xylophone|rg -uuu -i -l -F xylophone DIR"
  "absent AND||quixotic AND jukebox|"
  "accented||zephyr AND caf\xC3\xA9|"
  "word+short||zephyr AND ka|"
)
echo "| # | Kind | Query | Indexed s | Unindexed s | ripgrep s | Unindexed / indexed | ripgrep / indexed | Files | Same sets |" >>"$res"
echo "|---|---|---|---|---|---|---|---|---|---|" >>"$res"
ti=0; tu=0; tr=0; tir=0
i=0
for entry in "${queries[@]}"; do
  i=$((i + 1))
  IFS='|' read -r kind flags expr rgcmd <<<"$entry"
  expr=$(printf '%b' "$expr")
  qi="$q $flags -e \"$expr\" $work"
  qu="$q --no-index $flags -e \"$expr\" $work"
  hyperfine --warmup 1 --runs 3 -i --output=pipe --style none --export-json "$out/index-q.json" -n i "$qi" -n u "$qu" \
    ${rgcmd:+-n r "${rgcmd//DIR/$work}"} >/dev/null 2>&1
  mapfile -t means < <(python3 -c "import json; [print(f\"{r['mean']:.3f}\") for r in json.load(open('$out/index-q.json'))['results']]")
  eval "$qi" | LC_ALL=C sort >"$out/index-i.txt" || true
  eval "$qu" | LC_ALL=C sort >"$out/index-u.txt" || true
  same=no
  cmp -s "$out/index-i.txt" "$out/index-u.txt" && same=yes
  rgs=-; rr=-
  if [ -n "$rgcmd" ]; then
    eval "${rgcmd//DIR/$work}" | LC_ALL=C sort >"$out/index-r.txt" || true
    cmp -s "$out/index-i.txt" "$out/index-r.txt" && same="$same, rg yes" || same="$same, rg no"
    rgs=${means[2]}
    rr=$(python3 -c "print(f'{${means[2]}/${means[0]}:.1f}')")
    tr=$(python3 -c "print($tr + ${means[2]})")
    tir=$(python3 -c "print($tir + ${means[0]})")
  fi
  ti=$(python3 -c "print($ti + ${means[0]})")
  tu=$(python3 -c "print($tu + ${means[1]})")
  echo "| $i | $kind | \`${flags:+$flags }$expr\` | ${means[0]} | ${means[1]} | $rgs | $(python3 -c "print(f'{${means[1]}/${means[0]}:.1f}')") | $rr | $(wc -l <"$out/index-i.txt") | $same |" >>"$res"
done
{
  echo
  echo "All 20 queries: indexed $(printf %.3f "$ti") s, unindexed $(printf %.3f "$tu") s:" \
    "$(python3 -c "print(f'{$tu/$ti:.1f}')")× faster (target ≥ 10×)."
  echo "The queries with a ripgrep pipeline: indexed $(printf %.3f "$tir") s, ripgrep $(printf %.3f "$tr") s:" \
    "$(python3 -c "print(f'{$tr/$tir:.1f}')")× faster."
} >>"$res"
cat "$res"
