#!/usr/bin/env bash
# Sets up, builds and starts the viewer under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake --preset windows >/dev/null && cmake --build --preset windows
prog=build/windows/mainwindow/app/Lumivex.exe
[ -f "$prog" ] || { echo "run-demo: the viewer is not built yet ($prog)"; exit 1; }
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/lumivex/demo-prefix} WINEARCH=win32 WINEDEBUG=-all
exec wine "$prog"
