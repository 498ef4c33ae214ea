#!/usr/bin/env bash
# fuzz.sh [xls|xlsx] [SECONDS] [LIBFUZZER ARGS...]
# Builds the readers' fuzz targets (clang, libFuzzer, ASan/UBSan) into build-fuzz/ and runs
# the .xls one (default) or the .xlsx one for SECONDS (default 60) from the committed
# fixtures, and locally from the workbooks of VERLOMANT_FUZZ_SEEDS (a folder) when that is
# set. A crash leaves its input in build-fuzz/artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

format=xls
if [ "${1:-}" = xls ] || [ "${1:-}" = xlsx ]; then
  format="$1"
  shift
fi
seconds="${1:-60}"
shift || true
build="${VERLOMANT_FUZZ_BUILD:-build-fuzz}"
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work="$build/corpus"
seeds="$build/seeds"
if [ "$format" = xlsx ]; then
  work="$build/corpus-xlsx"
  seeds="$build/seeds-xlsx"
fi
rm -rf "$seeds"
mkdir -p "$work" "$seeds" "$build/artifacts"
files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(find tests/fixtures samples -type f -name "*.$format" -print0 2>/dev/null)
if [ -n "${VERLOMANT_FUZZ_SEEDS:-}" ] && [ -z "${CI:-}" ]; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$VERLOMANT_FUZZ_SEEDS" -type f -iname "*.$format" -print0)
fi
for f in "${files[@]}"; do cp "$f" "$seeds/$(echo "$f" | tr '/' '_')"; done
if [ "$format" = xls ] && [ ${#files[@]} -gt 0 ]; then
  "$build/xls_fuzz_streams" "$seeds" "${files[@]}"
fi
if [ "$format" = xlsx ]; then
  # The worksheets of the seeds, which the target packs as packages of their own.
  /usr/bin/python3 - "$seeds" "${files[@]}" <<'PY'
import os, sys, zipfile
out = sys.argv[1]
for path in sys.argv[2:]:
    with zipfile.ZipFile(path) as package:
        for name in package.namelist():
            if name.startswith('xl/worksheets/') and name.endswith('.xml'):
                target = path.replace('/', '_') + '.' + name.replace('/', '_')
                with open(os.path.join(out, target), 'wb') as f:
                    f.write(package.read(name))
PY
fi

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/${format}_fuzz" "$work" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=1024 -max_len=1048576 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@"
