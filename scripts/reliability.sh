#!/usr/bin/env bash
# The long reliability runs: the reliability tests, the kill test 100 times (KILL_RUNS), and
# the .xls reader's fuzz target for FUZZ_SECONDS (default 180) under ASan/UBSan.
#
#   scripts/reliability.sh            everything
#   KILL_RUNS=500 FUZZ_SECONDS=600 scripts/reliability.sh
set -euo pipefail
cd "$(dirname "$0")/.."

kill_runs="${KILL_RUNS:-100}"
fuzz_seconds="${FUZZ_SECONDS:-180}"

bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen

echo "== reliability tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" -R '^(BadWorkbooks|FaultTable|KillTest|ConnectionFaults|HostileValues)\.'

echo "== kill test, $kill_runs runs"
VERLOMANT_KILL_RUNS="$kill_runs" build/tests/reliability/test_reliability_cli --gtest_filter='KillTest.*'

echo "== fuzzing the .xls reader for $fuzz_seconds s"
bash scripts/fuzz.sh "$fuzz_seconds"
