#!/usr/bin/env bash
# Installs through apt whatever the build and the tests need and is not yet present.
# Quiet and quick when everything is there. Extra package names may be given as arguments.
set -euo pipefail
packages=(g++ cmake make ccache python3 googletest libgtest-dev libgmock-dev unicode-data qt6-base-dev xvfb xauth
          libsqlite3-dev sqlite3 clang-14 libclang-rt-14-dev man-db zsh fish dpkg-dev pkg-config desktop-file-utils
          libarchive-dev libpoppler-cpp-dev libexpat1-dev zstd lz4 "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >/dev/null
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
