#!/usr/bin/env bash
# Builds everything and starts the program from the program folder build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -x build/bin/ZVGUI ]; then
  exec build/bin/ZVGUI "$@"
fi
echo "Built everything into build/bin; the program ZVGUI is not part of the build yet."
