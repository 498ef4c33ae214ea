#!/usr/bin/env bash
# Installs what is missing, builds, and imports the sample workbook into the embedded
# database demo.sqlite (created with the CRM's tables on the first run). Run it twice: the
# second time every device is skipped as already there. Extra arguments go to the command
# line, e.g. scripts/run-sample.sh --json or --dry-run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
exec build/cli/verlomant-import-cli --workbook samples/devices.xls --sqlite demo.sqlite "$@"
