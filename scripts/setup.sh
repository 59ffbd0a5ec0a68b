#!/usr/bin/env bash
# Installs the Debian packages Sonmira needs (skipped when they are all there) and builds it.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libasound2-dev
          libcdio-dev libcdio-paranoia-dev libsamplerate0-dev libgtest-dev libgmock-dev
          libbenchmark-dev libfftw3-dev alsa-utils clang-format fonts-dejavu-core fonts-vlgothic
          clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "setup: installing packages needs root; run this as root or install sudo" >&2
            exit 1
        fi
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    # Through env: sudo does not pass the caller's environment on.
    $sudo env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$(nproc)"
