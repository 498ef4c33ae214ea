#!/usr/bin/env bash
# Runs the window under a virtual X server, imports the sample workbook into a fresh embedded
# database and saves a picture of the window after the run.
# Usage: scripts/screenshot.sh [PNG]   (default docs/window.png)
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-docs/window.png}"
if [ ! -x build/tests/app/window_screenshot ]; then
  bash scripts/build.sh
fi
mkdir -p "$(dirname "$out")"
work="$(mktemp -d /tmp/verlomant.XXXXXX)"
trap 'rm -rf "$work"' EXIT

cp samples/devices.xls "$work/"
xvfb-run -a -s "-screen 0 800x600x24" \
  build/tests/app/window_screenshot "$work/devices.xls" "$work/crm.sqlite" "$out"
echo "written: $out"
