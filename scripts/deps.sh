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
  lame ffmpeg dvdauthor sox abcmidi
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
# While apt waits it says so again every second or so; those lines are left
# out, and one line says what the installation waits for, naming the holder
# only as apt names it (the process that holds the lock file).
LOCK_WAIT=${ZV_APT_LOCK_WAIT:-1800}
APT=("${SUDO[@]}" apt-get -o "DPkg::Lock::Timeout=$LOCK_WAIT")
deadline=$((SECONDS + LOCK_WAIT))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Says once what the installation waits for, from apt's message about a lock
# ($1): "NAME (process PID)" where apt says who holds it, else the lock file.
# apt's two output streams are filtered apart, at the same time: the marker is
# a folder, whose making fails for all but the one filter that makes it.
tell_wait() {
  mkdir "$work/told" 2>/dev/null || return 0
  local holder held='held by process ([0-9]+) \(([^)]*)\)' lock='(/[^ .]*lock[a-z-]*)'
  if [[ $1 =~ $held ]]; then
    holder="${BASH_REMATCH[2]} (process ${BASH_REMATCH[1]})"
  elif [[ $1 =~ $lock ]]; then
    holder="the holder of ${BASH_REMATCH[1]}"
  else
    holder="another program"
  fi
  echo "Waiting for $holder to finish with the package manager (up to $((LOCK_WAIT / 60)) min)..."
}

# Passes apt's output on, but for its lines about waiting for a lock (pieces
# of a line apart at carriage returns, as a progress line redraws itself).
quiet_waits() {
  local line part parts kept
  while IFS= read -r line || [ -n "$line" ]; do
    IFS=$'\r' read -r -a parts <<<"$line"
    kept=()
    for part in "${parts[@]}"; do
      case "$part" in
        *"Waiting for cache lock"*) tell_wait "$part" >&3 ;;
        *) kept+=("$part") ;;
      esac
    done
    if [ ${#kept[@]} -gt 0 ] || [ ${#parts[@]} -eq 0 ]; then (IFS=$'\r' && echo "${kept[*]}"); fi
  done
}

# apt-get with its arguments, each of its output streams through quiet_waits;
# apt's status.
run_apt() {
  { { "${APT[@]}" "$@" 2>&1 1>&4 4>&- | quiet_waits >&2; } 4>&1 | quiet_waits; } 3>&1
}

update_lists() {
  local status
  while :; do
    status=0
    run_apt update -q 2>"$work/errors" || status=$?
    # A lock that another process holds; "held by" names it where apt knows it.
    if [ "$status" -eq 0 ] || [ "$SECONDS" -ge "$deadline" ] ||
      ! grep -q -e 'lock.*held by process' -e 'lock.*temporarily unavailable' "$work/errors"; then
      cat "$work/errors" >&2
      return "$status"
    fi
    tell_wait "$(grep -m 1 'lock' "$work/errors")"
    sleep 5
  done
}

update_lists
run_apt install -y -q --no-install-recommends "${missing[@]}"
