#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, as root or through sudo:
# with --program only those that building and running the program needs,
# otherwise also those of the tests, benchmarks and their sample makers.
set -euo pipefail

PROGRAM_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev fonts-dejavu-core
  libjpeg62-turbo-dev libpng-dev libtiff-dev libgif-dev zlib1g-dev
  libblkid-dev libudev-dev
)
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  btrfs-progs python3
  imagemagick mtools dosfstools fdisk
  lame ffmpeg sox abcmidi
  zip arj ghostscript qpdf python3-xlwt
  man-db manpages
)

PACKAGES=("${PROGRAM_PACKAGES[@]}")
if [ "${1:-}" != "--program" ]; then
  PACKAGES+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null; then
  SUDO=(sudo)
else
  echo "need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
