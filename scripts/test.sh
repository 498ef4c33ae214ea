#!/usr/bin/env bash
# Installs, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

# A short run of each reader's fuzz target from the committed fixtures.
bash scripts/fuzz.sh xls 20
bash scripts/fuzz.sh xlsx 20
