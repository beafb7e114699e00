#!/usr/bin/env bash
# Builds base, platform, kit, the engine and the application core (no windows, no benchmarks) under
# the address and undefined-behaviour sanitizers and runs their tests, with the fuzz replays.
# scripts/test.sh runs it after the windows' tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache reuse objects across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/setup.sh test
jobs=$(nproc)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" ctest --preset asan -j "$((2 * jobs))" "$@"
