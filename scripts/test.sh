#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, each in one build: the windows' tests in the
# default build (with the application and the engines; the benchmarks are built when a preset run asks
# for them), all the others and the fuzz replays under the sanitizers (scripts/asan.sh). Arguments go
# to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache reuse objects across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/setup.sh test
jobs=$(nproc)
cmake --preset default -DVANTREL_SANITIZED_TESTS_ELSEWHERE=ON -DVANTREL_BUILD_BENCH=OFF >/dev/null
cmake --build --preset default -j "$jobs"
# Many tests wait on peers and engines: twice as many as there are processors keeps them busy.
status=0
ctest --preset default -j "$((2 * jobs))" "$@" || status=$?
scripts/asan.sh "$@" || status=$?
# The code compiles with clang too: the application, the engines and the fuzz targets, unoptimised.
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs" || status=$?
exit "$status"
