#!/usr/bin/env bash
# Installs what is missing, configures and builds the whole project into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERLOMANT_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
