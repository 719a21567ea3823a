#!/usr/bin/env bash
# run-demo.sh [--ip-utility] [--for SECONDS]
#
# Sets up the machine (scripts/setup.sh), builds the Windows programs and
# starts the viewer under Wine against a fleet of 17 simulated cameras
# (tools/camsim), everything inside a network namespace of its own, so that
# no packet leaves the machine. With DISPLAY set the window shows there;
# without one the demo runs on a display of its own and writes screenshots
# into its folder (build/demo/screenshots). --ip-utility starts
# ZarvoIPUtility instead; --for SECONDS closes the program in order after
# that time. Ctrl+C, or closing the window, ends it in order too.
#
# The demo folder (build/demo, or LUMIVEX_DEMO_DIR) keeps the Wine prefix,
# the programs' files, the configuration and the recordings between runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
for a in "$@"; do
  case "$a" in
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0;;
  esac
done
if [ "$(id -u)" != 0 ]; then exec sudo -E bash "$0" "$@"; fi
bash scripts/setup.sh
echo "demo: building the Windows programs in build/windows (several minutes the first time)"
started=$SECONDS
cmake --preset windows >/dev/null
cmake --build --preset windows -- -j"$(nproc)" >/dev/null
echo "demo: built in $((SECONDS - started)) s"
for f in build/windows/mainwindow/app/Lumivex.exe build/windows/iputility/ZarvoIPUtility.exe \
         build/windows/tests/inspector/inspector.exe; do
  [ -f "$f" ] || { echo "run-demo: $f was not built" >&2; exit 1; }
done
exec tests/harness/netns-run /usr/bin/python3 scripts/demo/demo.py --build build/windows --demo "${LUMIVEX_DEMO_DIR:-build/demo}" "$@"
