#!/usr/bin/env bash
# Installs what is missing, builds, and imports the sample workbook into the embedded
# database demo.sqlite (created with the CRM's tables on the first run). Run it twice: the
# second time every device is skipped as already there. The sample is samples/devices.xls;
# a first argument "xlsx" imports samples/devices.xlsx, the same devices as an .xlsx
# workbook. Further arguments go to the command line, e.g. scripts/run-sample.sh --json or
# scripts/run-sample.sh xlsx --dry-run.
set -euo pipefail
cd "$(dirname "$0")/.."

workbook=samples/devices.xls
if [ "${1:-}" = xlsx ]; then
  workbook=samples/devices.xlsx
  shift
fi
bash scripts/build.sh
exec build/cli/verlomant-import-cli --workbook "$workbook" --sqlite demo.sqlite "$@"
