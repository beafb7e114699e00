#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache reuse objects across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/setup.sh test
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
# Many tests wait on peers and engines: twice as many as there are processors keeps them busy.
ctest --preset default -j "$((2 * jobs))" "$@"
