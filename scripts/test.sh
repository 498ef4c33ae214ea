#!/usr/bin/env bash
# Installs, builds and runs the whole test suite, then packages the built tree and checks
# the package (scripts/package.sh --from-build build).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

# The Debian package of the tree just tested, unpacked and run from its installed layout.
bash scripts/package.sh --from-build build

# A short run of the .xls reader's fuzz target from the committed fixtures.
bash scripts/fuzz.sh 20
