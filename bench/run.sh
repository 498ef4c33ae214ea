#!/usr/bin/env bash
# One command, one table: the reader against xlrd, the import through the command line
# against a plain SQLite C loop and a plain Python script, the import into a SQL Server
# against a plain pyodbc script with the requests each sends per statement (on the server
# whose ODBC connection string VERLOMANT_BENCH_MSSQL holds, else on the local T-SQL test
# server of ../shared/tsql-server where there is one), and peak memory.
#
#   bench/run.sh [RUNS]      medians of RUNS runs (default 5)
#
# Installs what it needs from Debian (the build's packages, a JRE and Apache POI for the
# workbook generator, python3-xlrd, time), builds a Release tree in build-bench/ and makes
# the input workbooks there once.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"

bash scripts/install-deps.sh
bash scripts/install-fixture-tools.sh
bash scripts/apt-install.sh time python3-pyodbc
if [ -z "${VERLOMANT_BENCH_MSSQL:-}" ] && [ -d ../shared/tsql-server ]; then
  eval "$(bash scripts/tsql-test-server.sh 1)"
  export VERLOMANT_BENCH_MSSQL=${VERLOMANT_TEST_MSSQL/;DATABASE=verlomant_test;/;DATABASE=verlomant_test_1;}
fi

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERLOMANT_BUILD_TESTS=ON >/dev/null
targets=(verlomant-import-cli xlsdump xls_read_bench bench_import)
if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^window_import_bench:'; then
  targets+=(window_import_bench)
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

work="$build/bench-work"
mkdir -p "$work"
for rows in 1000 6554 65535 65536; do
  if [ ! -s "$work/rows$rows.xls" ]; then
    echo "generating a workbook of $rows rows ..." >&2
    bash tools/fixtures/generate.sh big "$work/rows$rows.xls.tmp" "$rows" >/dev/null
    mv "$work/rows$rows.xls.tmp" "$work/rows$rows.xls"
  fi
done

/usr/bin/python3 bench/bench_table.py --build "$build" --work "$work" --runs "$runs"

# ---- .xlsx workbooks -------------------------------------------------------------------
# Reading a 1,048,576-row x 10-column .xlsx against openpyxl (read_only), and the import of
# 1,048,575 rows into a new SQLite file against 65,535 rows; a table of its own. The
# workbooks (about 60 MB each) are made once in the work folder. VERLOMANT_BENCH_XLSX=0
# leaves this part out (openpyxl alone takes a minute or more).
if [ "${VERLOMANT_BENCH_XLSX:-1}" != 0 ]; then
  bash scripts/apt-install.sh python3-openpyxl
  cmake --build "$build" -j"$(nproc)" --target workbook_read_bench verlomant-import-cli >/dev/null
  echo
  /usr/bin/python3 bench/bench_xlsx.py --build "$build" --work "$work" --runs "$runs"
fi
# ---- end of the .xlsx workbooks ----------------------------------------------------------
