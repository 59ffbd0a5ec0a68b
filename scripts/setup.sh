#!/usr/bin/env bash
# Installs the Debian packages a job needs (only those not installed yet) and builds for it.
#
#   scripts/setup.sh play BUILD_DIR       the player and its data (the demo disc) only
#   scripts/setup.sh test BUILD_DIR [cmake arguments...]
#                                         everything: the player, the tests and the benchmarks
#   scripts/setup.sh bench BUILD_DIR [cmake arguments...]
#                                         as test, plus what the benchmarks run against (mpv
#                                         for program_bench)
#   scripts/setup.sh package              only installs what making the Debian package needs
#
# scripts/play, scripts/test and scripts/package call it; the package lists live here.
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running the player needs.
player_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
                 libasound2-dev libcdio-dev libcdio-paranoia-dev libsamplerate0-dev libdiscid-dev
                 libsndfile1-dev fonts-dejavu-core fonts-vlgothic)
# What the tests and benchmarks need besides: GoogleTest and Google Benchmark, FFTW as the FFT's
# speed reference, ALSA's tools, the formatter, a private D-Bus session bus for the media
# controls, the desktop's validators for the installed menu entry and AppStream file, clang
# with its fuzzer runtime for the fuzz targets, and a FLAC encoder for the generated rips.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev alsa-utils clang-format
               dbus-daemon desktop-file-utils appstream clang libclang-rt-14-dev flac)
# What the benchmarks run besides: program_bench measures the player against mpv.
bench_packages=(mpv)
# What making and checking the Debian package needs besides the player's.
package_packages=(dpkg-dev lintian)

install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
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
}

job=${1:-}
case "$job" in
play)
    build=${2:-build}
    install_packages "${player_packages[@]}"
    # A build folder made by scripts/test keeps its options (its packages are installed); a new
    # one is made without the tests and benchmarks, which need packages the player does not.
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -G Ninja -DSONMIRA_TESTS=OFF -DSONMIRA_BENCH=OFF
    fi
    cmake --build "$build" -j "$(nproc)" --target sonmira sonmira_demodisc_image
    ;;
test | bench)
    build=${2:-build}
    shift 2 || shift $#
    if [ "$job" = bench ]; then
        install_packages "${player_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"
    else
        install_packages "${player_packages[@]}" "${test_packages[@]}"
    fi
    # Later arguments win, so a caller may still switch the benchmarks off.
    cmake -S . -B "$build" -G Ninja -DSONMIRA_TESTS=ON -DSONMIRA_BENCH=ON "$@"
    cmake --build "$build" -j "$(nproc)"
    ;;
package)
    install_packages "${player_packages[@]}" "${package_packages[@]}"
    ;;
*)
    echo "usage: scripts/setup.sh play|test|bench BUILD_DIR [cmake arguments...] | package" >&2
    exit 2
    ;;
esac
