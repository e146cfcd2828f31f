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

# Another install may hold the package manager's locks for minutes (unattended
# upgrades at boot, a software window). apt waits for the dpkg lock itself, up to
# LOCK_WAIT seconds; the lock of the package lists it does not wait for, so
# "update" is tried again while that lock is held, until the same deadline.
LOCK_WAIT=${ZV_APT_LOCK_WAIT:-1800}
APT=("${SUDO[@]}" apt-get -o "DPkg::Lock::Timeout=$LOCK_WAIT")
deadline=$((SECONDS + LOCK_WAIT))
told=

# The first package manager that runs, as "NAME (process PID)"; nothing when none does.
lock_holder() {
  command -v pgrep >/dev/null || return 0
  local pid name
  read -r pid name < <(pgrep -l -x 'apt|apt-get|aptitude|dpkg|unattended-upgr|synaptic' || true)
  if [ -n "${pid:-}" ]; then echo "$name (process $pid)"; fi
}

# Says once what the installation waits for: the holder's name, else the lock ($1).
tell_wait() {
  [ -z "$told" ] || return 0
  told=1
  local holder
  holder=$(lock_holder)
  [ -n "$holder" ] || holder="the holder of $1"
  echo "Waiting for $holder to finish with the package manager (up to $((LOCK_WAIT / 60)) min)..."
}

update_lists() {
  local errors status lock
  errors=$(mktemp)
  while :; do
    status=0
    "${APT[@]}" update -q 2>"$errors" || status=$?
    lock=$(grep -o '/var/lib/[a-z/]*lock[a-z-]*' "$errors" | head -n 1 || true)
    if [ "$status" -eq 0 ] || [ -z "$lock" ] || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    tell_wait "$lock"
    sleep 5
  done
}

if [ -n "$(lock_holder)" ]; then tell_wait /var/lib/dpkg/lock-frontend; fi
update_lists
"${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
