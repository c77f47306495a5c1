#!/usr/bin/env bash
# Benchmarks qelgrep against the tools people use today, in one run:
#   content: a two-word AND query, case-insensitive, files listed, over
#            /usr/include and over a generated 1 GiB corpus (ripgrep and GNU
#            grep as a two-stage pipeline, ugrep with --files --bool);
#   names:   "*.h" over /usr (find -iname, fd -u -g);
#   without links: a copy of /usr/include with its symbolic links removed
#            (every tool searches the same files whether it follows links or
#            not): the two-word AND, and two rare words joined by OR (every
#            file read whole) against rg -l -i 'a|b'; and "*.h" over a copy
#            of /usr's names (empty files in the same directories, no links)
#            against fd -u -g;
#   lines:   qelgrep -n printing the lines that hold hits: a two-word AND
#            against ripgrep -n over the files the ripgrep pipeline finds,
#            and one word (case-sensitive, as rg and grep search by default)
#            against rg -n WORD and grep -rn WORD; the sorted lines of every
#            tool are compared with qelgrep's (column "Same");
#   kernel:  the Linux kernel source without its links (bench/kernel-tree.sh
#            makes it once from Debian's linux-source-6.1): a literal listing
#            files and with -n against rg, a three-word AND against the
#            ripgrep pipeline and ugrep --files --bool, two absent words
#            (every file read whole) against rg -l -i 'a|b', and "*.c" names
#            against fd -u -g; qelgrep --threads 1 beside each, and the read
#            floor (bench/read_floor.cpp: walk and read every file on every
#            core, nothing else) where every file is read;
#   many hits: 20 MB of one letter (-n and --count-matches, on one line and
#            with a line feed every 80 bytes) and a 100 MB log with a hit on
#            every line, against rg -n and grep -rn;
#   peak memory of every command.
# Installs the peers through apt when missing, builds a release qelgrep, the
# corpus generator and the read floor, generates the corpus once
# (bench/out/corpus, checked against its reference hash), then times every
# case's commands in turn, round after round (bench/pairs.py; medians), on a
# warm page cache. Output goes to a pipe, never to /dev/null (some tools stop
# at the first match when they see /dev/null). Results: bench/out/results.md
# (also printed).
#
# qelgrep follows directory links; so do the peers' "-L" rows, which return
# the same files. The rows without -L are the peers as usually run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/bench/out
mkdir -p "$out"

tools/install-deps.sh ripgrep ugrep fd-find hyperfine time liburing-dev
fd=$(command -v fdfind || command -v fd)

echo "building a release qelgrep..." >&2
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DQEL_WITH_UI=OFF -DQEL_WITH_TESTS=OFF >/dev/null
cmake --build "$out/build" -j"$(nproc)" --target qelgrep >/dev/null
q=$out/build/cli/qelgrep

# BENCH_ONLY="name ...": only these cases (the report shows what ran), and
# only the trees they search are made.
only=${BENCH_ONLY:-}
wanted() {
  [ -z "$only" ] && return 0
  local n
  for n in "$@"; do [[ " $only " == *" $n "* ]] && return 0; done
  return 1
}

g++ -O2 -std=c++20 -o "$out/gen_corpus" bench/gen_corpus.cpp
g++ -O2 -std=c++20 -DQEL_FLOOR_URING -o "$out/read_floor" bench/read_floor.cpp -luring -lpthread
floor=$out/read_floor
corpus=$out/corpus
reference="files 25129 bytes 1100330705 hash 98dded4b02d085ac"
if wanted corpus lines-corpus word-corpus &&
  { [ ! -f "$out/corpus.stamp" ] || [ "$(cat "$out/corpus.stamp")" != "$reference" ]; }; then
  echo "generating the corpus (1.1 GB)..." >&2
  rm -rf "$corpus" "$out/corpus.stamp"
  "$out/gen_corpus" "$corpus" >"$out/corpus.stamp.new"
  mv "$out/corpus.stamp.new" "$out/corpus.stamp"
  if [ "$(cat "$out/corpus.stamp")" != "$reference" ]; then
    echo "bench: the corpus differs from the reference ($(cat "$out/corpus.stamp"))" >&2
    exit 1
  fi
fi

# The trees without links, made once.
nolinks=$out/include-nolinks
if wanted nolinks-and nolinks-rare && [ ! -f "$out/include-nolinks.stamp" ]; then
  echo "copying /usr/include without its links..." >&2
  rm -rf "$nolinks"
  cp -r /usr/include "$nolinks"
  find "$nolinks" -type l -delete
  touch "$out/include-nolinks.stamp"
fi
names=$out/usr-names
if wanted nolinks-names && [ ! -f "$out/usr-names.stamp" ]; then
  echo "copying the names of /usr (empty files, no links)..." >&2
  rm -rf "$names"
  mkdir -p "$names"
  (cd /usr && find . -type d -print0) | (cd "$names" && xargs -0 mkdir -p)
  (cd /usr && find . -type f -print0) | (cd "$names" && xargs -0 touch)
  touch "$out/usr-names.stamp"
fi
# Files with a hit at every byte or on every line, made once.
hits=$out/hits
if wanted hits-letters hits-lines hits-count hits-log && [ ! -f "$out/hits.stamp" ]; then
  echo "making the files with many hits..." >&2
  rm -rf "$hits"
  mkdir -p "$hits/letters" "$hits/lines" "$hits/log"
  python3 - "$hits" <<'PY'
import random, sys
d = sys.argv[1]
open(d + "/letters/a.txt", "wb").write(b"a" * 20_000_000)
open(d + "/lines/a.txt", "wb").write((b"a" * 79 + b"\n") * 250_000)
random.seed(1)
words = [b"alpha", b"beta", b"gamma", b"delta", b"info", b"warn", b"user", b"request", b"handled", b"in"]
with open(d + "/log/log.txt", "wb") as f:
    size = i = 0
    while size < 100_000_000:
        line = b"2026-12-13 10:%02d:%02d error %d " % (i // 60 % 60, i % 60, i) + b" ".join(random.choice(words) for _ in range(8)) + b"\n"
        f.write(line)
        size += len(line)
        i += 1
PY
  touch "$out/hits.stamp"
fi
kernel=
if wanted kernel-list kernel-lines kernel-and kernel-absent kernel-names; then kernel=$(bench/kernel-tree.sh); fi

runs=${BENCH_RUNS:-10}
rm -f "$out"/case-*.tsv

# case NAME TITLE, then pairs of label and command; the first is qelgrep.
bench_case() {
  local name=$1 title=$2
  shift 2
  if [ -n "$only" ] && [[ " $only " != *" $name "* ]]; then return 0; fi
  local args=() labels=() cmds=()
  while [ $# -gt 0 ]; do
    labels+=("$1")
    cmds+=("$2")
    args+=("$1" "$2")
    shift 2
  done
  echo "== $title" >&2
  python3 bench/pairs.py --runs "$runs" --json "$out/case-$name.json" "${args[@]}" >&2
  # Files listed and peak memory, one extra run each.
  : >"$out/case-$name.tsv"
  local i
  for i in "${!cmds[@]}"; do
    bash -c "${cmds[$i]}" 2>/dev/null | LC_ALL=C sort >"$out/list-$name-$i.txt" || true
    /usr/bin/time -f %M -o "$out/mem.txt" bash -c "${cmds[$i]}" >/dev/null 2>&1 || true
    local kb
    kb=$(tail -1 "$out/mem.txt")
    local files same
    files=$(wc -l <"$out/list-$name-$i.txt")
    if cmp -s "$out/list-$name-0.txt" "$out/list-$name-$i.txt"; then same=yes; else same=no; fi
    printf '%s\t%s\t%s\t%s\t%s\n' "${labels[$i]}" "$files" "$same" "$kb" "${cmds[$i]}" >>"$out/case-$name.tsv"
  done
  printf '%s\n' "$title" >"$out/case-$name.title"
}

content_case() {
  local name=$1 dir=$2 a=$3 b=$4
  bench_case "$name" "content: '$a AND $b', case-insensitive, files listed, over ${dir#"$root"/}" \
    qelgrep "$q '$a AND $b' $dir" \
    "ripgrep (pipeline)" "rg -L -uuu -i -l -0 $a $dir | xargs -0 -r rg -uuu -i -l $b" \
    "ugrep --files --bool" "ugrep -R -. -i -l --files --bool '$a $b' $dir" \
    "GNU grep (pipeline)" "grep -R -i -l -Z $a $dir | xargs -0 -r grep -i -l $b"
}

content_case include /usr/include socket buffer
content_case corpus "$corpus" quixotic zephyr
lines_and_case() {
  local name=$1 dir=$2 a=$3 b=$4 follow=$5
  bench_case "$name" "lines: -n '$a AND $b', case-insensitive, over ${dir#"$root"/}" \
    "qelgrep -n" "$q -n '$a AND $b' $dir" \
    "ripgrep -n (pipeline)" "rg $follow -i -l -0 $a $dir | xargs -0 -r rg -uuu -i -l -0 $b | xargs -0 -r rg -uuu -i -n --no-heading '$a|$b'"
}
lines_word_case() {
  local name=$1 dir=$2 word=$3 follow=$4
  bench_case "$name" "lines: one word, -n -s $word, over ${dir#"$root"/}" \
    "qelgrep -n" "$q -n -s $word $dir" \
    "rg -n" "rg $follow -n --no-heading $word $dir" \
    "grep -rn" "grep -rn $word $dir"
}

lines_and_case lines-include /usr/include mutex thread "-L -uuu"
lines_and_case lines-corpus "$corpus" quixotic zephyr "-uuu"
lines_word_case word-include /usr/include mutex "-L -uuu"
lines_word_case word-corpus "$corpus" zephyr "-uuu"
bench_case names "names only: '*.h' over /usr" \
  qelgrep "$q --files -m '*.h' /usr" \
  "find -L -iname" "find -L /usr -iname '*.h'" \
  "fd -L -u -g" "$fd -L -u -g '*.h' /usr" \
  "find -iname" "find /usr -iname '*.h'" \
  "fd -u -g" "$fd -u -g '*.h' /usr"

bench_case nolinks-and "content: 'socket AND buffer', case-insensitive, files listed, over a copy of /usr/include without links" \
  qelgrep "$q 'socket AND buffer' $nolinks" \
  "qelgrep --threads 1" "$q --threads 1 'socket AND buffer' $nolinks" \
  "ripgrep (pipeline)" "rg -uuu -i -l -0 socket $nolinks | xargs -0 -r rg -uuu -i -l buffer" \
  "ugrep --files --bool" "ugrep -r -. -i -l --files --bool 'socket buffer' $nolinks"
bench_case nolinks-rare "content: 'lollipop OR zebra' (rare: every file read whole), case-insensitive, over a copy of /usr/include without links" \
  qelgrep "$q 'lollipop OR zebra' $nolinks" \
  "qelgrep --threads 1" "$q --threads 1 'lollipop OR zebra' $nolinks" \
  "rg -l -i 'a|b'" "rg -uuu -l -i 'lollipop|zebra' $nolinks"
bench_case nolinks-names "names only: '*.h' over a copy of the names of /usr without links" \
  qelgrep "$q --files -m '*.h' $names" \
  "fd -u -g" "$fd -u -g '*.h' $names" \
  "find -iname" "find $names -iname '*.h'"

# Many hits in one file: memory must not grow with them.
bench_case hits-letters "many hits: -n -s aaa over 20 MB of one letter, no line feed" \
  "qelgrep -n" "$q -n -s aaa $hits/letters" \
  "rg -n" "rg -uuu -n --no-heading aaa $hits/letters"
bench_case hits-lines "many hits: -n -s aaa over 20 MB of one letter, a line feed every 80 bytes" \
  "qelgrep -n" "$q -n -s aaa $hits/lines" \
  "rg -n" "rg -uuu -n --no-heading aaa $hits/lines" \
  "grep -rn" "grep -rn aaa $hits/lines"
# qelgrep counts overlapping hits (19999998), ripgrep does not (6666666):
# the counts differ by design, the work (every byte a hit) is the same.
bench_case hits-count "many hits: --count-matches -s aaa over 20 MB of one letter (overlapping hits count here, not in rg)" \
  "qelgrep --count-matches" "$q --count-matches -s aaa $hits/letters" \
  "rg --count-matches" "rg -uuu --count-matches aaa $hits/letters"
bench_case hits-log "many hits: -n -s error over a 100 MB log with it on every line" \
  "qelgrep -n" "$q -n -s error $hits/log" \
  "rg -n" "rg -uuu -n --no-heading error $hits/log" \
  "grep -rn" "grep -rn error $hits/log"

# The kernel tree: every tool searches every file (-uuu, -u: no ignore
# files, hidden files too).
bench_case kernel-list "content: -s PM_RESUME, files listed, over the kernel tree" \
  qelgrep "$q -s PM_RESUME $kernel" \
  "qelgrep --threads 1" "$q --threads 1 -s PM_RESUME $kernel" \
  "rg -l" "rg -uuu -l PM_RESUME $kernel" \
  "read floor" "$floor $kernel"
bench_case kernel-lines "lines: -n -s PM_RESUME over the kernel tree" \
  "qelgrep -n" "$q -n -s PM_RESUME $kernel" \
  "qelgrep -n --threads 1" "$q -n --threads 1 -s PM_RESUME $kernel" \
  "rg -n" "rg -uuu -n --no-heading PM_RESUME $kernel"
bench_case kernel-and "content: 'mutex_lock AND kfree AND spin_lock', case-insensitive, files listed, over the kernel tree" \
  qelgrep "$q 'mutex_lock AND kfree AND spin_lock' $kernel" \
  "qelgrep --threads 1" "$q --threads 1 'mutex_lock AND kfree AND spin_lock' $kernel" \
  "ripgrep (pipeline)" "rg -uuu -i -l -0 mutex_lock $kernel | xargs -0 -r rg -uuu -i -l -0 kfree | xargs -0 -r rg -uuu -i -l spin_lock" \
  "ugrep --files --bool" "ugrep -r -. -i -l --files --bool 'mutex_lock kfree spin_lock' $kernel"
bench_case kernel-absent "content: 'zzyzxq OR qqqqqj' (absent: every file read whole), case-insensitive, over the kernel tree" \
  qelgrep "$q 'zzyzxq OR qqqqqj' $kernel" \
  "qelgrep --threads 1" "$q --threads 1 'zzyzxq OR qqqqqj' $kernel" \
  "rg -l -i 'a|b'" "rg -uuu -l -i 'zzyzxq|qqqqqj' $kernel" \
  "read floor" "$floor $kernel"
bench_case kernel-names "names only: '*.c' over the kernel tree" \
  qelgrep "$q --files -m '*.c' $kernel" \
  "qelgrep --threads 1" "$q --threads 1 --files -m '*.c' $kernel" \
  "fd -u -g" "$fd -u -g '*.c' $kernel"

python3 bench/report.py "$out" "$q" >"$out/results.md"
cat "$out/results.md"
