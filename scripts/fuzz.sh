#!/usr/bin/env bash
# Builds the .xls reader's fuzz target (clang, libFuzzer, ASan/UBSan) into build-fuzz/ and
# runs it for SECONDS (default 60) from the committed fixtures, and locally from the .xls
# files of VERLOMANT_FUZZ_SEEDS (a folder) when that is set. A crash leaves its input in
# build-fuzz/artifacts/ and makes the script fail. Arguments after SECONDS go to libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
build="${VERLOMANT_FUZZ_BUILD:-build-fuzz}"
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work="$build/corpus"
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$work" "$seeds" "$build/artifacts"
files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(find tests/fixtures -type f -print0 2>/dev/null)
if [ -n "${VERLOMANT_FUZZ_SEEDS:-}" ] && [ -z "${CI:-}" ]; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$VERLOMANT_FUZZ_SEEDS" -type f -iname '*.xls' -print0)
fi
for f in "${files[@]}"; do cp "$f" "$seeds/$(echo "$f" | tr '/' '_')"; done
if [ ${#files[@]} -gt 0 ]; then
  "$build/xls_fuzz_streams" "$seeds" "${files[@]}"
fi

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/xls_fuzz" "$work" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=1024 -max_len=1048576 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@"
