#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every
# test under a private D-Bus session with an unlocked throw-away keyring.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# g++ 12 miscompiles a co_await inside a condition, a ternary, && / || or a call's argument.
python3 scripts/check_co_await.py src tests tools bench
# Inside presentation includes run only downward: styles, kit, controllers, widgets, pages.
python3 scripts/check_presentation_includes.py src
# Formatting follows .clang-format.
find src tests tools bench \( -name '*.cpp' -o -name '*.h' \) -print0 \
  | xargs -0 clang-format --dry-run --Werror

# Every reader of outside input over its seed corpus, then a few seconds of fuzzing each (about 20
# seconds in all on two cores; clang, ASan + UBSan); a crash, leak, sanitizer report or time-out
# fails the run.
bash scripts/fuzz.sh --regression "${TAVRINO_FUZZ_SECONDS:-20}"

build_dir=${TAVRINO_TEST_BUILD_DIR:-build-test}
# Without g++'s precompiled header, so that a build on any number of cores fills the cache for one
# on any other: on more than two cores the header costs (see CMakeLists.txt), and on two the test
# command takes only about 7 % longer without it.
# Line tables only: sanitizer reports keep their files and lines, and compiles and links are about
# a third shorter than with full debug information.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DTAVRINO_SANITIZE=ON -DTAVRINO_WERROR=ON -DTAVRINO_BUILD_BENCH=ON -DTAVRINO_SHARED_LAYERS=ON \
  -DTAVRINO_PCH=OFF -DTAVRINO_UNITY=ON
cmake --build "$build_dir" --parallel "$(nproc)"
# clang-tidy over the lines a change added (against the upstream, or in a fresh clone the newest
# commit); the configure above has already refused batches that would change what a call binds to.
TAVRINO_TIDY_BUILD_DIR=$build_dir bash scripts/tidy.sh

exec dbus-run-session -- bash scripts/run-tests-in-session.sh "$build_dir"
