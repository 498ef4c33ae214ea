#!/usr/bin/env bash
# The long reliability runs: the reliability tests, also with the core and the command line
# built with ASan/UBSan (in build-asan/), the kill test 100 times (KILL_RUNS), and the
# readers' fuzz targets for FUZZ_SECONDS (default 180) under ASan/UBSan.
#
#   scripts/reliability.sh            everything
#   KILL_RUNS=500 FUZZ_SECONDS=600 scripts/reliability.sh
set -euo pipefail
cd "$(dirname "$0")/.."

kill_runs="${KILL_RUNS:-100}"
fuzz_seconds="${FUZZ_SECONDS:-180}"

bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen

tests='^(BadWorkbooks|FaultTable|KillTest|ConnectionFaults|HostileValues)\.'
echo "== reliability tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" -R "$tests"

echo "== reliability tests, built with ASan/UBSan"
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERLOMANT_BUILD_APP=OFF \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$(nproc)" >/dev/null
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -R "$tests"

echo "== kill test, $kill_runs runs"
VERLOMANT_KILL_RUNS="$kill_runs" build/tests/reliability/test_reliability_cli --gtest_filter='KillTest.*'

echo "== fuzzing the .xls reader for $fuzz_seconds s"
bash scripts/fuzz.sh xls "$fuzz_seconds"
echo "== fuzzing the .xlsx reader for $fuzz_seconds s"
bash scripts/fuzz.sh xlsx "$fuzz_seconds"
