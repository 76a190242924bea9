#!/usr/bin/env bash
# Installs what is needed, builds the controller and runs the host: the
# demonstration on the stand-in board, or, with arguments, the host with them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DW6_BUILD_TESTS=OFF -DW6_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j"$(nproc)" --target arm_host
if [ $# -eq 0 ]; then
  set -- --demo
fi
exec "$build_dir/examples/arm_host" "$@"
