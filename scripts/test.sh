#!/usr/bin/env bash
# Builds everything and runs the tests in each build variant: normal (every
# test), asan (every test, with AddressSanitizer and UndefinedBehaviorSanitizer),
# production (every test, in a Release build with the production install
# paths), tsan (the tests labelled "threads", with ThreadSanitizer) and fuzz
# (every fuzz target for VEXO_FUZZ_SECONDS, 25 by default, with clang, ASan
# and UBSan); or only
# the variants named as arguments. Fails on any failure; prints CTest's
# summary and the time of each variant.
set -euo pipefail
source "$(dirname "$0")/common.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# run_fuzzers <build-dir>: runs every fuzz target on a copy of its seed corpus
# (fuzz/corpus/<name>), VEXO_JOBS at a time, each in a work directory of its
# own under <build-dir>/fuzz-run, which also keeps any crashing input.
run_fuzzers() {
  local dir=$1 secs=${VEXO_FUZZ_SECONDS:-25} work="$1/fuzz-run" rc=0 src name
  rm -rf "$work"
  mkdir -p "$work"
  local names=()
  for src in "$VEXO_TOP"/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    name=${name#fuzz_}
    names+=("$name")
    while [ "$(jobs -rp | wc -l)" -ge "$VEXO_JOBS" ]; do wait -n || true; done
    mkdir -p "$work/$name/corpus"
    (
      cd "$work/$name"
      code=0
      TMPDIR="$work/$name" LD_LIBRARY_PATH="$dir/standin/depot/lib" \
        "$dir/fuzz/fuzz_$name" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$work/$name/" "$work/$name/corpus" "$VEXO_TOP/fuzz/corpus/$name" \
        >"$work/$name.log" 2>&1 || code=$?
      echo "$code" >"$work/$name.rc"
    ) &
  done
  wait
  for name in "${names[@]}"; do
    if [ "$(cat "$work/$name.rc" 2>/dev/null)" = 0 ]; then
      echo "fuzz $name: $(grep -o 'Done [0-9]* runs' "$work/$name.log" | tail -1)"
    else
      tail -40 "$work/$name.log"
      echo "fuzz $name: FAILED (log $work/$name.log; the input is kept in $work/$name/)"
      rc=1
    fi
  done
  return $rc
}

rc=0
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(normal asan production tsan fuzz)
for variant in "${variants[@]}"; do
  dir="$VEXO_TOP/build/$variant"
  opts=()
  select=()
  case $variant in
    normal) ;;
    asan) opts=(-DVEXO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    production) opts=(-DVEXO_STAGING=OFF -DCMAKE_BUILD_TYPE=Release) ;;
    tsan) opts=(-DVEXO_TSAN=ON) select=(-L threads) ;;
    fuzz) ;;
    *) echo "test.sh: unknown variant '$variant' (normal, asan, production, tsan, fuzz)" >&2; exit 2 ;;
  esac
  start=$SECONDS
  echo "== $variant build"
  if [ "$variant" = fuzz ]; then
    vexo_configure "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVEXO_FUZZ=ON -DVEXO_SANITIZE=ON
    cmake --build "$dir" -j "$VEXO_JOBS" --target vexo_fuzzers
    echo "== fuzz runs (${VEXO_FUZZ_SECONDS:-25} s each)"
    run_fuzzers "$dir" || rc=1
  else
    vexo_build "$dir" "${opts[@]}"
    echo "== $variant tests"
    if ! ctest --test-dir "$dir" -j "$VEXO_JOBS" --output-on-failure --timeout 600 "${select[@]}"; then
      rc=1
    fi
  fi
  echo "== $variant: $((SECONDS - start)) s"
done
exit $rc
