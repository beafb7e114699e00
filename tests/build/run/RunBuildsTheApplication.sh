#!/usr/bin/env bash
# Runs scripts/run.sh in a copy of the scripts folder with cmake standing in for itself: the build it
# asks for must name the application and the engines, and nothing else, and the window must start.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/repo/scripts" "$work/path"
cp "$source_dir/scripts/run.sh" "$work/repo/scripts/"
printf '#!/bin/sh\nexit 0\n' > "$work/repo/scripts/setup.sh"
cat > "$work/path/cmake" <<'STUB'
#!/bin/sh
echo "$*" >> "$CMAKE_CALLS"
if [ "$1" = --build ]; then
    mkdir -p build/default/bin
    printf '#!/bin/sh\necho started\n' > build/default/bin/vantrel
    chmod +x build/default/bin/vantrel
fi
STUB
chmod +x "$work/repo/scripts/setup.sh" "$work/path/cmake"

export CMAKE_CALLS="$work/calls"
out=$(PATH="$work/path:$PATH" "$work/repo/scripts/run.sh")
[ "$out" = started ] || { echo "the window did not start: $out"; exit 1; }

builds=$(grep -c -- '^--build' "$CMAKE_CALLS" || true)
[ "$builds" = 1 ] || { echo "expected one build, got:"; cat "$CMAKE_CALLS"; exit 1; }
targets=$(grep -- '^--build' "$CMAKE_CALLS" | sed -n 's/.*--target //p' | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$targets" = "korvex ostrel vantrel " ] || { echo "built targets: '${targets}'"; cat "$CMAKE_CALLS"; exit 1; }
echo "run.sh builds: $targets"
