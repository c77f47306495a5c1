#!/usr/bin/env bash
# Benchmarks the index and the index service, warm page cache, one run.
#
# The generated corpus (bench/out/corpus, made here when missing):
#   build:   qelgrep --index of the corpus into a fresh database, against one
#            unindexed search of it; peak memory; database size;
#   update:  after 1% of the files changed (rewritten with a word appended);
#   queries: 20 queries of mixed kinds, each timed served by the index service,
#            walked with the index (no service), unindexed (--no-index) and,
#            where one exists, with the ripgrep pipeline (a word, an AND as
#            rg -l | xargs rg -l, an OR as rg -e -e, a phrase); the file sets
#            are compared (served = walked = unindexed always, = ripgrep
#            where it runs).
# The Linux kernel tree ($QEL_KERNEL_TREE, default
# ~/.cache/qel-bench/linux-6.1-nolinks; skipped when missing):
#   build, database size, the service's memory when idle;
#   names: --files -m '*.c' served against fdfind -u -g '*.c'; a query of
#          fewer than 1,000 names; content: -s PM_RESUME and a few words,
#          served against unindexed and ripgrep.
# On the corpus also: a change reaches the next search (files made, renamed
# and removed, each searched at once, the answers compared with --no-index).
# Results: bench/out/index-results.md (also printed).
#   QEL_BENCH_RUNS=N     runs per measure (default 5)
#   QEL_BENCH_PART=corpus|kernel   one part only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/bench/out
mkdir -p "$out"
tools/install-deps.sh ripgrep hyperfine time fd-find
runs=${QEL_BENCH_RUNS:-5}
part=${QEL_BENCH_PART:-all}
kernel=${QEL_KERNEL_TREE:-$HOME/.cache/qel-bench/linux-6.1-nolinks}

echo "building a release qelgrep..." >&2
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DQEL_WITH_UI=OFF -DQEL_WITH_TESTS=OFF >/dev/null
cmake --build "$out/build" -j"$(nproc)" --target qelgrep >/dev/null
q=$out/build/cli/qelgrep

res=$out/index-results.md
now() { date +%s.%N; }
secs() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$1" "$2"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.2f}')" "$1" "$2"; }
# The service of this benchmark: its own runtime directory, stopped on exit.
export XDG_RUNTIME_DIR=$out/index-run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
stop_service() { "$q" --serve-stop >/dev/null 2>&1 || true; sleep 0.5; }
trap stop_service EXIT
start_service() {
  stop_service
  setsid "$q" --serve >"$out/index-serve.log" 2>&1 &
  # Answering once its trees are scanned.
  for _ in $(seq 600); do
    "$q" --index-status 2>/dev/null | grep -q "; watched" && return 0
    sleep 0.2
  done
  echo "the index service did not start; its log:" >&2
  cat "$out/index-serve.log" >&2
  return 1
}
# Mean seconds of each command, hyperfine alternating nothing but measuring
# all in one session; prints the means in order.
means() {
  local args=() i=0
  for cmd in "$@"; do args+=(-n "c$i" "$cmd"); i=$((i + 1)); done
  hyperfine --warmup 1 --runs "$runs" -i --output=pipe --style none --export-json "$out/index-h.json" "${args[@]}" \
    >/dev/null 2>&1
  python3 -c "import json; [print(f\"{r['mean']:.4f}\") for r in json.load(open('$out/index-h.json'))['results']]"
}
walked() { env -u XDG_RUNTIME_DIR "$@"; }

echo "# Index benchmark ($(date -u +%F), $(nproc) cores)" >"$res"

if [ "$part" != kernel ]; then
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
  stop_service
  rm -rf "$XDG_CACHE_HOME"
  db=$XDG_CACHE_HOME/qel/index.sqlite

  cat "$work"/logs/* >/dev/null
  walked "$q" --no-index zzzzzz "$work" >/dev/null || true  # warms the cache
  t0=$(now); walked "$q" --no-index zzzzzz "$work" >/dev/null || true; t1=$(now)
  search=$(secs "$t0" "$t1")
  t0=$(now)
  walked /usr/bin/time -f %M -o "$out/index-mem.txt" "$q" --index "$work" >"$out/index-build.txt"
  t1=$(now)
  build=$(secs "$t0" "$t1")
  mem_kb=$(tail -1 "$out/index-mem.txt")
  size=$(stat -c %s "$db")
  [ -f "$db-wal" ] && size=$((size + $(stat -c %s "$db-wal")))
  bytes=$(du -sb "$work" | cut -f1)

  # 1% of the files changed: every 100th file gets a line appended.
  find "$work" -type f | LC_ALL=C sort | awk 'NR % 100 == 0' | while read -r f; do echo "changed zephyr" >>"$f"; done
  sleep 0.1
  t0=$(now); walked "$q" --index "$work" >"$out/index-update.txt"; t1=$(now)
  update=$(secs "$t0" "$t1")
  "$q" --index "$work" >/dev/null 2>&1  # and the service watches it
  start_service

  {
    echo
    echo "## The generated corpus"
    echo
    echo "| Measure | Value | Target |"
    echo "|---|---|---|"
    echo "| corpus | $bytes bytes, $(find "$work" -type f | wc -l) files | |"
    echo "| one unindexed search (zzzzzz, every file read) | ${search} s | |"
    echo "| build | ${build} s = $(ratio "$build" "$search")× a search | ≤ 3× |"
    echo "| update after 1% changed | ${update} s = $(python3 -c "print(f'{100*$update/$build:.1f}')")% of the build | ≤ 10% |"
    echo "| database size | $size bytes = $(python3 -c "print(f'{100*$size/$bytes:.1f}')")% of the corpus | ≤ 25% |"
    echo "| peak memory while building | $((mem_kb / 1024)) MiB | ≤ 256 MiB |"
    echo
  } >>"$res"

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
  {
    echo "| # | Kind | Query | Served s | Walked with the index s | Unindexed s | ripgrep s | Unindexed / served | ripgrep / served | Files | Same sets |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
  } >>"$res"
  : >"$out/index-ratios.txt"
  i=0
  for entry in "${queries[@]}"; do
    i=$((i + 1))
    IFS='|' read -r kind flags expr rgcmd <<<"$entry"
    expr=$(printf '%b' "$expr")
    qs="$q $flags -e \"$expr\" $work"
    qi="env -u XDG_RUNTIME_DIR $q $flags -e \"$expr\" $work"
    qu="$q --no-index $flags -e \"$expr\" $work"
    cmds=("$qs" "$qi" "$qu")
    [ -n "$rgcmd" ] && cmds+=("${rgcmd//DIR/$work}")
    mapfile -t m < <(means "${cmds[@]}")
    eval "$qs" | LC_ALL=C sort >"$out/index-s.txt" || true
    eval "$qi" | LC_ALL=C sort >"$out/index-i.txt" || true
    eval "$qu" | LC_ALL=C sort >"$out/index-u.txt" || true
    same=no
    cmp -s "$out/index-s.txt" "$out/index-u.txt" && cmp -s "$out/index-i.txt" "$out/index-u.txt" && same=yes
    "$q" --stats $flags -e "$expr" "$work" 2>&1 >/dev/null | grep -q "served by the index service" || same="$same (walked)"
    rgs=-; rr=-
    if [ -n "$rgcmd" ]; then
      eval "${rgcmd//DIR/$work}" | LC_ALL=C sort >"$out/index-r.txt" || true
      cmp -s "$out/index-s.txt" "$out/index-r.txt" && same="$same, rg yes" || same="$same, rg no"
      rgs=${m[3]}
      rr=$(ratio "${m[3]}" "${m[0]}")
    fi
    ru=$(ratio "${m[2]}" "${m[0]}")
    echo "$ru $rr" >>"$out/index-ratios.txt"
    echo "| $i | $kind | \`${flags:+$flags }$expr\` | ${m[0]} | ${m[1]} | ${m[2]} | $rgs | $ru | $rr | $(wc -l <"$out/index-s.txt") | $same |" >>"$res"
  done
  python3 - "$out/index-ratios.txt" >>"$res" <<'EOF'
import statistics, sys
u, r = [], []
for line in open(sys.argv[1]):
    a, b = line.split()
    u.append(float(a))
    if b != "-":
        r.append(float(b))
print()
print(f"Served against unindexed: median {statistics.median(u):.1f}×, least {min(u):.1f}× (targets: median ≥ 10×, each ≥ 3×).")
if r:
    print(f"Served against the ripgrep pipelines: median {statistics.median(r):.1f}×, least {min(r):.1f}× (targets: median ≥ 5×, each ≥ 3×).")
EOF
  # A change reaches the next search: files rewritten, made, removed and
  # renamed, each followed at once by a served search compared with the walk.
  scratch=$work/qel-bench-scratch
  rm -rf "$scratch"
  mkdir -p "$scratch"
  sleep 1
  diffs=0
  for i in $(seq 50); do
    echo "zyxwvut$i" >"$scratch/f$i.c"
    [ $((i % 3)) -ne 0 ] || mv "$scratch/f$((i - 1)).c" "$scratch/g$i.c" 2>/dev/null || true
    [ $((i % 5)) -ne 0 ] || rm -f "$scratch/f$((i - 2)).c"
    a=$("$q" "zyxwvut$i OR zyxwvut$((i - 1))" "$work" | LC_ALL=C sort)
    b=$("$q" --no-index "zyxwvut$i OR zyxwvut$((i - 1))" "$work" | LC_ALL=C sort)
    [ "$a" = "$b" ] || diffs=$((diffs + 1))
  done
  rm -rf "$scratch"
  echo "| a change reaches the next search (50 rounds, each compared with --no-index) | $diffs differences | 0 |" >>"$res"
  stop_service
fi

if [ "$part" != corpus ] && [ -d "$kernel" ]; then
  export XDG_CACHE_HOME=$out/index-kernel-cache
  stop_service
  rm -rf "$XDG_CACHE_HOME"
  db=$XDG_CACHE_HOME/qel/index.sqlite
  k=$kernel
  walked "$q" --no-index zzzzzz "$k" >/dev/null || true  # warms the cache
  t0=$(now); walked "$q" --no-index zzzzzz "$k" >/dev/null || true; t1=$(now)
  search=$(secs "$t0" "$t1")
  t0=$(now)
  walked /usr/bin/time -f %M -o "$out/index-mem.txt" "$q" --index "$k" >/dev/null
  t1=$(now)
  build=$(secs "$t0" "$t1")
  mem_kb=$(tail -1 "$out/index-mem.txt")
  size=$(stat -c %s "$db")
  [ -f "$db-wal" ] && size=$((size + $(stat -c %s "$db-wal")))
  bytes=$(du -sb "$k" | cut -f1)
  start_service
  sleep 5
  rss=$(ps -o rss= -p "$(pgrep -f -n -- "$q --serve")")

  # Names: the same list from fd and from the service.
  "$q" --files -m '*.c' "$k" | LC_ALL=C sort >"$out/index-s.txt"
  fdfind -u -g '*.c' "$k" | LC_ALL=C sort >"$out/index-f.txt"
  samec=no; cmp -s "$out/index-s.txt" "$out/index-f.txt" && samec=yes
  many=$(wc -l <"$out/index-f.txt")
  mapfile -t mc < <(means "$q --files -m '*.c' $k" "fdfind -u -g '*.c' $k" "$q --no-index --files -m '*.c' $k")
  "$q" --files -m 'pm_*.c' "$k" | LC_ALL=C sort >"$out/index-s.txt"
  fdfind -u -g 'pm_*.c' "$k" | LC_ALL=C sort >"$out/index-f.txt"
  samep=no; cmp -s "$out/index-s.txt" "$out/index-f.txt" && samep=yes
  few=$(wc -l <"$out/index-s.txt")
  mapfile -t mp < <(means "$q --files -m 'pm_*.c' $k" "fdfind -u -g 'pm_*.c' $k")

  {
    echo
    echo "## The Linux kernel tree ($(find "$k" -type f | wc -l) files)"
    echo
    echo "| Measure | Value | Target |"
    echo "|---|---|---|"
    echo "| one unindexed search (zzzzzz, every file read) | ${search} s | |"
    echo "| build | ${build} s = $(ratio "$build" "$search")× a search, $((mem_kb / 1024)) MiB at the peak | ≤ 3× |"
    echo "| database size | $size bytes = $(python3 -c "print(f'{100*$size/$bytes:.1f}')")% of the tree | ≤ 25% |"
    echo "| the service's resident memory, idle | $((rss / 1024)) MiB | ≤ 64 MiB |"
    echo "| names \`*.c\` ($many files, same as fd: $samec): served / fd | ${mc[0]} s / ${mc[1]} s = $(ratio "${mc[0]}" "${mc[1]}")× (walked: ${mc[2]} s) | ≤ 0.25× |"
    echo "| names \`pm_*.c\` ($few files, same as fd: $samep) | served ${mp[0]} s, fd ${mp[1]} s | ≤ 20 ms |"
  } >>"$res"

  # Content on the kernel tree.
  kq=("-s|PM_RESUME|rg -uuu -l -F PM_RESUME DIR" "|mutex_lock AND spin_unlock_irqrestore|rg -uuu -i -l -0 -F mutex_lock DIR | xargs -0 -r rg -uuu -i -l -F spin_unlock_irqrestore"
      "|zzyzxq OR qqqqqj|rg -uuu -i -l -F -e zzyzxq -e qqqqqj DIR" "-s|CONFIG_PM_SLEEP|rg -uuu -l -F CONFIG_PM_SLEEP DIR")
  target="≤ 30 ms"
  for entry in "${kq[@]}"; do
    IFS='|' read -r flags expr rgcmd <<<"$entry"
    mapfile -t m < <(means "$q $flags -e '$expr' $k" "$q --no-index $flags -e '$expr' $k" "${rgcmd//DIR/$k}")
    "$q" $flags -e "$expr" "$k" | LC_ALL=C sort >"$out/index-s.txt" || true
    eval "${rgcmd//DIR/$k}" | LC_ALL=C sort >"$out/index-r.txt" || true
    same=no; cmp -s "$out/index-s.txt" "$out/index-r.txt" && same=yes
    echo "| \`${flags:+$flags }$expr\` ($(wc -l <"$out/index-s.txt") files, same as rg: $same) | served ${m[0]} s, unindexed ${m[1]} s ($(ratio "${m[1]}" "${m[0]}")×), rg ${m[2]} s ($(ratio "${m[2]}" "${m[0]}")×) | ${target:-} |" >>"$res"
    target=""
  done

  stop_service
fi
cat "$res"
