#!/usr/bin/env bash
# Installs what the program needs, builds only the program (ZVGUI, the engine,
# the plugins it loads, its branding and language files) and the command-line
# scan zvscan into build/bin and starts the program there. scripts/test.sh
# builds everything else too.
set -euo pipefail
cd "$(dirname "$0")/.."

# Qt ends a program that finds no display with an abort; say why instead,
# before anything is installed or built.
has_display() {
  if [ -n "${QT_QPA_PLATFORM:-}" ]; then return 0; fi
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket="$WAYLAND_DISPLAY"
    case "$socket" in /*) ;; *) socket="${XDG_RUNTIME_DIR:-/nonexistent}/$socket" ;; esac
    if [ -S "$socket" ]; then return 0; fi
  fi
  if [ -n "${DISPLAY:-}" ]; then
    # A local display ":N" has its socket; a remote one is taken on trust.
    case "$DISPLAY" in
      :*) local n="${DISPLAY#:}"; n="${n%%.*}"; [ -S "/tmp/.X11-unix/X$n" ] && return 0 ;;
      *) return 0 ;;
    esac
  fi
  return 1
}
if ! has_display; then
  echo "ZVGUI needs a graphical session: no display was found (DISPLAY or WAYLAND_DISPLAY)." >&2
  exit 1
fi

scripts/deps.sh --program
cmake -S . -B build -G Ninja -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build build --target zv_program zvscan
exec build/bin/ZVGUI "$@"
