#!/bin/sh
# Builds the WebAssembly modules with Emscripten and runs their tests in Node: the
# pipe fixtures and the differential runs through both Node runners, and the
# page's worker. The page's npm packages must be installed (npm ci --prefix web):
# the build copies the page's vendor files.
#
#     tests/web/run_node_tests.sh [BUILD_DIR]     (build-web by default)
set -eu
repository=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$repository/build-web"}
emcmake cmake -S "$repository" -B "$build" -DPOLYFIT_WERROR=ON
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure -j2
