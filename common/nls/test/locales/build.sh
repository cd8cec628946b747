#!/usr/bin/env bash
# Builds the locales of the locale tests into the directory given as the
# first argument (used through LOCPATH); the second names the test locale
# source. Only C, C.utf8 and POSIX are installed system-wide.
set -u
out=$1
src=$2
mkdir -p "$out"
build() {  # <source> <charmap> <name>
  localedef -c -i "$1" -f "$2" "$out/$3" >/dev/null 2>&1
  [ -f "$out/$3/LC_CTYPE" ] || echo "locale $3 could not be built" >&2
}
build de_DE ISO-8859-1 de_DE.ISO8859-1
build ja_JP EUC-JP ja_JP.eucJP
build "$src" UTF-8 xx_TEST.UTF-8
touch "$out/.built"
exit 0
