#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that the build and the tests
# need and that are missing. Needs root only when something is missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ make libgtest-dev libgmock-dev googletest dpkg-dev file
      libsqlite3-dev sqlite3 libssl-dev locales libc-bin tmux util-linux procps
      clang libclang-rt-14-dev llvm lintian)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
