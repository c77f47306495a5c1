#!/usr/bin/env bash
# Makes the Linux kernel source tree the benchmarks search: Debian's
# linux-source-6.1 unpacked without its symbolic links (every tool then
# searches the same files whether it follows links or not), in
# ${QEL_BENCH_CACHE:-$HOME/.cache/qel-bench}/linux-6.1-nolinks. Done once:
# a tree found there (with no links in it) is taken as it is. Prints the
# tree's path.
set -euo pipefail
cache=${QEL_BENCH_CACHE:-$HOME/.cache/qel-bench}
tree=$cache/linux-6.1-nolinks
stamp=$tree.stamp
if [ -f "$stamp" ]; then
  echo "$tree"
  exit 0
fi
if [ -f "$tree/Makefile" ] && [ -d "$tree/kernel" ]; then
  if [ -n "$(find "$tree" -type l -print -quit)" ]; then
    echo "kernel-tree: $tree holds links; remove it to have it made again" >&2
    exit 1
  fi
else
  tarball=/usr/src/linux-source-6.1.tar.xz
  if [ ! -f "$tarball" ]; then
    "$(dirname "$0")/../tools/install-deps.sh" linux-source-6.1 >&2
  fi
  echo "unpacking $tarball without its links into $tree..." >&2
  mkdir -p "$cache"
  rm -rf "$tree.new"
  mkdir "$tree.new"
  tar -xJf "$tarball" -C "$tree.new" --strip-components=1
  find "$tree.new" -type l -delete
  rm -rf "$tree"
  mv "$tree.new" "$tree"
fi
printf 'files %s\n' "$(find "$tree" -type f | wc -l)" >"$stamp"
echo "$tree"
