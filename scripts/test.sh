#!/usr/bin/env bash
# Installs, checks the layout of the C++ sources, builds and runs the whole test suite, then
# packages the built tree and checks the package (scripts/package.sh --from-build build).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh

# The SQL Server routes run on the local T-SQL test server where ../shared/tsql-server is
# there (or on the server that VERLOMANT_TEST_MSSQL names); elsewhere they report themselves
# skipped.
if [ -z "${VERLOMANT_TEST_MSSQL:-}" ] && [ -d ../shared/tsql-server ]; then
    eval "$(bash scripts/tsql-test-server.sh)"
fi

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

# The Debian package of the tree just tested, unpacked and run from its installed layout.
bash scripts/package.sh --from-build build

# A short run of each reader's fuzz target from the committed fixtures.
bash scripts/fuzz.sh xls 20
bash scripts/fuzz.sh xlsx 20
