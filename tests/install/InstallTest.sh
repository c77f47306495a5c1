#!/usr/bin/env bash
# cmake --install into a temporary root, then a project outside the tree
# built against it twice, through find_package(qel) and through pkg-config,
# and run. Then the
# files a user's system looks for are checked to be in place.
#
#   InstallTest.sh BUILD_DIR SOURCE_DIR CXX_COMPILER HAVE_QT
set -euo pipefail
build=$1 source=$2 cxx=$3 have_qt=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

cmake --install "$build" --prefix "$root" >/dev/null

# A fixture tree for the consumer to search.
mkdir -p "$work/tree/sub"
echo "a cat and a mouse" >"$work/tree/sub/hit.txt"
echo "a dog" >"$work/tree/miss.txt"

# find_package(qel); one more file includes every installed header, so a
# header that needs one that was not installed fails the build.
(cd "$root/include/qel" && find . -name '*.h' | sed 's|^\./||' | sort | sed 's|.*|#include "&"|') >"$work/all_headers.cpp"
[ -s "$work/all_headers.cpp" ] || { echo "no headers installed" >&2; exit 1; }
cmake -S "$source/tests/install/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$root" \
  -DCMAKE_CXX_COMPILER="$cxx" -DQEL_CONSUMER_ALL_HEADERS="$work/all_headers.cpp" >/dev/null
cmake --build "$work/cmake-build" -j2 >/dev/null
out=$("$work/cmake-build/consumer" "$work/tree" "cat AND mouse")
echo "find_package: $out"
[ "$out" = "hit.txt
qel $("$root/bin/qelgrep" --version | cut -d' ' -f2): 1 found" ]

# pkg-config, from the .pc alone
export PKG_CONFIG_PATH=$root/lib/pkgconfig
flags=$(pkg-config --cflags --libs qel)
"$cxx" -std=c++20 -o "$work/consumer-pc" "$source/tests/install/consumer/main.cpp" $flags
out=$("$work/consumer-pc" "$work/tree" "cat AND mouse")
echo "pkg-config: $out"
[ "${out%%$'\n'*}" = "hit.txt" ]

# What the system looks for.
expected=(bin/qelgrep share/man/man1/qelgrep.1 share/bash-completion/completions/qelgrep
          share/zsh/vendor-completions/_qelgrep share/fish/vendor_completions.d/qelgrep.fish
          lib/cmake/qel/qelConfig.cmake lib/cmake/qel/qelConfigVersion.cmake lib/pkgconfig/qel.pc
          include/qel/search/QelSearchFileGrep.h)
if [ "$have_qt" = ON ]; then
  expected+=(bin/qelsearch share/applications/qelsearch.desktop share/icons/hicolor/scalable/apps/qelsearch.svg)
fi
for f in "${expected[@]}"; do
  [ -e "$root/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
if [ "$have_qt" = ON ]; then
  desktop-file-validate "$root/share/applications/qelsearch.desktop"
fi
# The parts of the front ends are not the library's.
if [ -e "$root/include/qel/cli" ] || [ -e "$root/include/qel/ui" ] || compgen -G "$root/lib/libqel_cli*" >/dev/null; then
  echo "front-end parts installed" >&2
  exit 1
fi
echo "installed and used both ways"
