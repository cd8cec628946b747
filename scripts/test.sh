#!/usr/bin/env bash
# Builds everything and runs the tests in each build variant: normal (every
# test), asan (every test, with AddressSanitizer and UndefinedBehaviorSanitizer),
# production (every test, with the production install paths) and tsan (the
# tests labelled "threads", with ThreadSanitizer); or only the variants named
# as arguments. Fails on any failure; prints CTest's summary and the time of
# each variant.
set -euo pipefail
source "$(dirname "$0")/common.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

rc=0
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(normal asan production tsan)
for variant in "${variants[@]}"; do
  dir="$VEXO_TOP/build/$variant"
  opts=()
  select=()
  case $variant in
    normal) ;;
    asan) opts=(-DVEXO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    production) opts=(-DVEXO_STAGING=OFF) ;;
    tsan) opts=(-DVEXO_TSAN=ON) select=(-L threads) ;;
    *) echo "test.sh: unknown variant '$variant' (normal, asan, production, tsan)" >&2; exit 2 ;;
  esac
  start=$SECONDS
  echo "== $variant build"
  vexo_build "$dir" "${opts[@]}"
  echo "== $variant tests"
  if ! ctest --test-dir "$dir" -j "$VEXO_JOBS" --output-on-failure --timeout 600 "${select[@]}"; then
    rc=1
  fi
  echo "== $variant: $((SECONDS - start)) s"
done
exit $rc
