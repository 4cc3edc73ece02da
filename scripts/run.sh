#!/usr/bin/env bash
# Builds the client and the dev service, starts the dev service on 127.0.0.1 and the client against it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${TAVRINO_BUILD_DIR:-build}
# g++'s precompiled header pays on two cores and costs on more (see CMakeLists.txt).
pch=OFF
if (($(nproc) <= 2)); then pch=ON; fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINO_BUILD_TESTS=OFF \
  -DTAVRINO_BUILD_BENCH=OFF -DTAVRINO_PCH="$pch"
cmake --build "$build_dir" --parallel "$(nproc)" --target tavrino tavrino_dev_service

port=${TAVRINO_DEV_PORT:-8765}
"$build_dir/tools/dev_service/tavrino_dev_service" --port "$port" ${TAVRINO_DEV_SERVICE_ARGS:-} &
dev_pid=$!
trap 'kill $dev_pid 2>/dev/null || true' EXIT
sleep 0.5

TAVRINO_SERVICE_ORIGIN="http://127.0.0.1:$port" "$build_dir/tavrino" "$@"
