#!/usr/bin/env bash
# Installs, checks the layout of the C++ sources, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

# A short run of the .xls reader's fuzz target from the committed fixtures.
bash scripts/fuzz.sh 20
