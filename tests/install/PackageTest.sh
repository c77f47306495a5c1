#!/usr/bin/env bash
# cpack -G DEB from the build, then the packages as a user's system would
# see them: their dependencies, and the programs package unpacked into a
# temporary root, its qelgrep run (--version, a search) and its man page
# opened with man -l.
#
#   PackageTest.sh BUILD_DIR HAVE_QT
set -euo pipefail
build=$1 have_qt=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work/packages" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
programs=$(ls "$work"/packages/qel_*.deb)
dev=$(ls "$work"/packages/qel-dev_*.deb)

depends=$(dpkg-deb -f "$programs" Depends)
echo "qel depends on: $depends"
grep -q 'libsqlite3-0' <<<"$depends"
# The content sources' libraries (qelgrep -z, --documents).
for lib in libarchive13 libpoppler-cpp0v5 libexpat1; do grep -q "$lib" <<<"$depends"; done
if [ "$have_qt" = ON ]; then
  grep -q 'libqt6widgets6' <<<"$depends"
fi
contents=$(dpkg-deb -c "$dev")
grep -q './usr/lib/cmake/qel/qelConfig.cmake' <<<"$contents"
grep -q './usr/lib/pkgconfig/qel.pc' <<<"$contents"

dpkg-deb -x "$programs" "$work/root"
qelgrep=$work/root/usr/bin/qelgrep
version=$("$qelgrep" --version)
echo "$version"
[ "$version" = "$("$build/cli/qelgrep" --version)" ]
mkdir -p "$work/tree"
echo "the packaged program searches" >"$work/tree/a.txt"
echo "nothing here" >"$work/tree/b.txt"
[ "$("$qelgrep" 'packaged AND searches' "$work/tree")" = "$work/tree/a.txt" ]

page=$(ls "$work"/root/usr/share/man/man1/qelgrep.1*)
text=$(MANWIDTH=80 man -l "$page" 2>&1)
grep -q -- '--expression' <<<"$text"
grep -q 'EXIT STATUS' <<<"$text"
for f in usr/share/bash-completion/completions/qelgrep usr/share/zsh/vendor-completions/_qelgrep \
         usr/share/fish/vendor_completions.d/qelgrep.fish; do
  [ -s "$work/root/$f" ] || { echo "not packaged: $f" >&2; exit 1; }
done
echo "packages built; the installed qelgrep runs and its man page opens"
