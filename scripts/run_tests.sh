#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the tests.
# Extra arguments go to CMake after the defaults, which are set every time so
# that a folder configured before (by run_main.sh, say) builds the tests;
# BUILD_DIR chooses the build folder (default: build); CTEST_ARGS, if given,
# chooses the tests (ctest -L, -R). No test run is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DW6_BUILD_TESTS=ON -DW6_BUILD_BENCHMARKS=ON \
  -DW6_SANITIZE=OFF -DW6_TSAN=OFF "$@"
cmake --build "$build_dir" -j"$(nproc)"
# shellcheck disable=SC2086
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j"$(nproc)" ${CTEST_ARGS:-}
