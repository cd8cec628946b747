#!/usr/bin/env bash
# Builds everything and runs every test in three builds: the normal build, a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, and a build with
# the production install paths (or only the variants named as arguments:
# normal, asan, production). Fails on any failure; prints CTest's summary for
# each build.
set -euo pipefail
source "$(dirname "$0")/common.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

rc=0
# Variants to run: the arguments (normal, asan, production), else all three.
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(normal asan production)
for variant in "${variants[@]}"; do
  dir="$VEXO_TOP/build/$variant"
  opts=()
  [ "$variant" = asan ] && opts=(-DVEXO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  [ "$variant" = production ] && opts=(-DVEXO_STAGING=OFF)
  echo "== $variant build"
  vexo_build "$dir" "${opts[@]}"
  echo "== $variant tests"
  if ! ctest --test-dir "$dir" -j "$VEXO_JOBS" --output-on-failure --timeout 600; then
    rc=1
  fi
done
exit $rc
