#!/usr/bin/env bash
# Installs what is missing, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache reuse objects across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/setup.sh build
cmake --preset default >/dev/null
# The application and the engines it starts; the tests and benchmarks are scripts/test.sh's.
cmake --build --preset default -j "$(nproc)" --target vantrel ostrel korvex
if [ -x build/default/bin/vantrel ]; then
    exec build/default/bin/vantrel "$@"
fi
echo "The application was not built: see the build output above." >&2; exit 1
