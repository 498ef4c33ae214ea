#!/usr/bin/env bash
# Starts the local T-SQL test server of ../shared/tsql-server (a stand-in for SQL Server) and
# makes a pool of empty databases for the tests, one for each test that may run at a time.
# Prints the shell lines that point the tests at it, for `eval`:
#   VERLOMANT_TEST_MSSQL       the ODBC connection string; its DATABASE is the pool's stem
#   VERLOMANT_TEST_MSSQL_POOL  the number of databases, STEM_1 ... STEM_N
# Progress goes to standard error. Usage: eval "$(scripts/tsql-test-server.sh [POOL_SIZE])"
set -euo pipefail
cd "$(dirname "$0")/.."

server=../shared/tsql-server
[ -d "$server" ] || { echo "no $server folder" >&2; exit 1; }
pool=${1:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
stem=verlomant_test

# A folder and ports of its own, so a server that a developer runs by hand is left alone.
export TSQL_SERVER_DIR=${VERLOMANT_TSQL_DIR:-/tmp/verlomant-tsql}
export TSQL_SERVER_PORT=${VERLOMANT_TSQL_PORT:-14330}
export TSQL_SERVER_PG_PORT=${VERLOMANT_TSQL_PG_PORT:-54330}

bash "$server/install-deps.sh" >&2
bash "$server/start.sh" >/dev/null
connection=""
for i in $(seq 1 "$pool"); do
    connection=$(bash "$server/mkdb.sh" "${stem}_$i")
done
# The pool's stem in place of the last database's name.
connection=${connection/DATABASE=${stem}_$pool;/DATABASE=$stem;}
printf 'export VERLOMANT_TEST_MSSQL=%q\n' "$connection"
printf 'export VERLOMANT_TEST_MSSQL_POOL=%q\n' "$pool"
echo "T-SQL test server on 127.0.0.1:$TSQL_SERVER_PORT with $pool test databases" >&2
