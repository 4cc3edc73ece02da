#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) and runs them.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer flags, e.g. -runs=10000000]
#                                     one target at length; its working corpus is kept in
#                                     <build dir>/fuzz-corpus/TARGET for the next run. Then the
#                                     inputs that reach code the corpus did not reach join it; an
#                                     input that makes it fail is moved there instead
#   scripts/fuzz.sh --regression [SECONDS]
#                                     every target over its seed corpus, then fuzzing, each target
#                                     for its share of SECONDS on two cores (default 20, at least
#                                     2 s a target), as many at a time as there are cores (at
#                                     least two); nothing is kept
#
# TAVRINO_FUZZ_BUILD_DIR moves the build (default build-fuzz). The seed corpora are
# tests/fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS [flags] | scripts/fuzz.sh --regression [SECONDS]" >&2
  exit 2
}
[ $# -ge 1 ] || usage

build_dir=${TAVRINO_FUZZ_BUILD_DIR:-build-fuzz}
corpus_root=tests/fuzz/corpus
# llvm-symbolizer gives the sanitizer reports their file and line.
export PATH="/usr/lib/llvm-14/bin:$PATH"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Qt would look for a display and a session bus otherwise.
export QT_QPA_PLATFORM=offscreen

targets=()
for dir in "$corpus_root"/*/; do
  targets+=("$(basename "$dir")")
done

# The optional dictionary of the tokens a reader treats apart: tests/fuzz/dict/<target>.dict.
dict_flags() {
  dict=()
  if [ -f "tests/fuzz/dict/$1.dict" ]; then
    dict=("-dict=tests/fuzz/dict/$1.dict")
  fi
}

build() {
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
    -DTAVRINO_FUZZ=ON -DTAVRINO_BUILD_TESTS=OFF -DTAVRINO_BUILD_BENCH=OFF \
    -DTAVRINO_SHARED_LAYERS=ON >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)" --target "$@"
}

# An input that takes 30 s (a loop that does not end; generous, as long runs share a busy machine)
# counts as a failure, as does one that needs more than 2 GB.
fuzz_flags=(-timeout=30 -rss_limit_mb=2048 -print_final_stats=1)

if [ "$1" = "--regression" ]; then
  seconds=$(( ${2:-20} * 2 / ${#targets[@]} ))
  [ "$seconds" -ge 2 ] || seconds=2
  build tavrino_fuzz_targets
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  run_one() {
    local target=$1
    mkdir -p "$scratch/$target"
    local dict
    dict_flags "$target"
    # The scratch folder comes first, so new inputs land there and the seeds stay as they are.
    if "$build_dir/tests/fuzz/$target" "${fuzz_flags[@]}" "${dict[@]}" \
      -max_total_time="$seconds" \
      -artifact_prefix="$scratch/$target/" "$scratch/$target" "$corpus_root/$target" \
      >"$scratch/$target.log" 2>&1; then
      local runs
      runs=$(grep -o 'number_of_executed_units: [0-9]*' "$scratch/$target.log" | grep -o '[0-9]*$')
      echo "fuzz $target: $runs inputs, no failure"
      return 0
    fi
    echo "fuzz $target: FAILED" >&2
    tail -n 60 "$scratch/$target.log" >&2
    return 1
  }
  # More cores run more targets side by side; each still fuzzes as long.
  at_once=$(nproc)
  [ "$at_once" -ge 2 ] || at_once=2
  failed=0
  pids=()
  for target in "${targets[@]}"; do
    run_one "$target" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$at_once" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
  done
  exit $failed
fi

[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
if [ ! -d "$corpus_root/$target" ]; then
  echo "No fuzz target $target (targets: ${targets[*]})" >&2
  exit 2
fi
build "$target"
work="$build_dir/fuzz-corpus/$target"
artifacts="$build_dir/fuzz-artifacts/$target"
mkdir -p "$work" "$artifacts"
dict_flags "$target"
status=0
"$build_dir/tests/fuzz/$target" "${fuzz_flags[@]}" "${dict[@]}" \
  -max_total_time="$seconds" -artifact_prefix="$artifacts/" "$@" "$work" "$corpus_root/$target" \
  || status=$?
if [ $status -ne 0 ]; then
  for found in "$artifacts"/*; do
    [ -f "$found" ] || continue
    mv "$found" "$corpus_root/$target/"
    echo "Kept $corpus_root/$target/$(basename "$found")" >&2
  done
  exit $status
fi
# New edges only (not hit counts), so the corpus stays small.
"$build_dir/tests/fuzz/$target" -merge=1 -use_counters=0 "$corpus_root/$target" "$work" 2>&1 \
  | grep '^MERGE-OUTER: .* new files' || true
rm -f "$artifacts"/slow-unit-*
