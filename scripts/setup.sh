#!/usr/bin/env bash
# Installs with apt-get only the Debian 12 packages that are missing. Safe to run again.
# Usage: scripts/setup.sh [build|test]   (test also installs the peers the tests start)
set -euo pipefail

what=${1:-test}
build_pkgs=(cmake ninja-build g++ lld pkg-config ccache
    qt6-base-dev qt6-svg-dev libgl-dev libfontconfig-dev qcoro-qt6-dev
    libssl-dev nlohmann-json3-dev libcurl4-openssl-dev libicu-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libknot-dev) # libknot-dev: linked by the DNS decoding benchmark alone, to compare with
test_pkgs=(openssl ca-certificates unbound nsd ldnsutils knot-dnsutils bind9-dnsutils python3 openjdk-17-jre-headless
    clang libclang-rt-14-dev) # clang: the compile check and the fuzz targets (libFuzzer)

pkgs=("${build_pkgs[@]}")
[ "$what" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The packaged servers must not keep running as system services: the tests start their own.
for svc in unbound nsd; do
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$svc" 2>/dev/null; then
        "${sudo[@]}" systemctl stop "$svc" || true
        "${sudo[@]}" systemctl disable "$svc" 2>/dev/null || true
    fi
done
