"""The SQL Server rows of the benchmark table: the command line's import into a SQL Server
against the plain pyodbc script (bench/import_pyodbc.py) on the same rows and server, and
what each sends per statement, counted in FreeTDS's protocol log (TDSDUMP).

The server is the one that VERLOMANT_BENCH_MSSQL names (an ODBC connection string of an
empty sandbox database; bench/run.sh starts the local T-SQL test server for it where there is
one). Before each run the CRM's tables are made afresh from schema/mssql.sql."""

import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"
TABLES = ["pz_serwis_urzadzenia", "pz_serwis_urzadzenia_wyposazenie", "pz_serwis_urzadzenia_adnotacje",
          "pz_podmioty", "pz_mp_fat", "pz_slownik", "pz_powiazania", "pz_powiazania_obiekty", "pz_updatelinks_calls"]


def settings(connection_string):
    """The command line's settings from an ODBC connection string."""
    pairs = {}
    for pair in connection_string.split(";"):
        if "=" in pair:
            key, value = pair.split("=", 1)
            pairs[key.strip().upper()] = value.strip().strip("{}")
    server = pairs.get("SERVER", "") + ("," + pairs["PORT"] if "PORT" in pairs else "")
    return server, pairs.get("UID", ""), pairs.get("PWD", ""), pairs.get("DATABASE", "")


def recreate_schema(connection_string):
    import pyodbc
    connection = pyodbc.connect(connection_string, autocommit=True)
    cursor = connection.cursor()
    cursor.execute("IF OBJECT_ID('dbo.pz_updatelinks', 'P') IS NOT NULL DROP PROCEDURE dbo.pz_updatelinks")
    for table in TABLES:
        cursor.execute("IF OBJECT_ID('dbo.%s', 'U') IS NOT NULL DROP TABLE dbo.%s" % (table, table))
    with open(os.path.join(ROOT, "schema", "mssql.sql"), encoding="utf-8") as f:
        lines = [line for line in f.read().split("\n") if not line.strip().startswith("--")]
    for batch in re.split(r"(?im)^\s*GO\s*$", "\n".join(lines)):
        if batch.strip():
            cursor.execute(batch)
    connection.close()


def requests_in_log(path):
    """Requests (SQL batches, RPCs, transaction-manager requests: each message once) and
    statement executions (SQLExecute, SQLExecDirect) in a TDSDUMP log."""
    requests = executions = 0
    message_open = False
    with open(path, errors="replace") as f:
        lines = iter(f)
        for line in lines:
            if re.search(r":SQLExec(ute|Direct|DirectW)\(", line):
                executions += 1
            elif "Sending packet" in line:
                dump = next(lines, "").split()
                if len(dump) < 3:
                    continue
                kind, status = int(dump[1], 16), int(dump[2], 16)
                if not message_open and kind in (0x01, 0x03, 0x0E):
                    requests += 1
                message_open = not status & 0x01
    return requests, executions


def add_rows(table, yes, cli, workbook, cells, runs):
    connection_string = os.environ.get("VERLOMANT_BENCH_MSSQL")
    if not connection_string:
        table.add("import into SQL Server", "not measured", "no server (VERLOMANT_BENCH_MSSQL)")
        return
    server, user, password, database = settings(connection_string)
    env = dict(os.environ, VERLOMANT_PASSWORD=password)
    command = [cli, "--workbook", workbook, "--server", server, "--user", user, "--database", database, "--json"]
    pyodbc_command = [PYTHON, os.path.join(HERE, "import_pyodbc.py"), cells, connection_string]
    print("SQL Server import ...", file=sys.stderr)

    cli_times, py_times, rows = [], [], 0
    for _ in range(runs):
        recreate_schema(connection_string)
        start = time.perf_counter()
        out = subprocess.run(command, env=env, stdout=subprocess.PIPE, check=True).stdout.decode()
        cli_times.append(time.perf_counter() - start)
        summary = re.search(r'"summary": *\{[^}]*\}', out).group(0)
        rows = int(re.search(r'"imported": *(\d+)', summary).group(1)) + int(
            re.search(r'"skipped": *(\d+)', summary).group(1))
        recreate_schema(connection_string)
        out = subprocess.run(pyodbc_command, stdout=subprocess.PIPE, check=True).stdout.decode()
        py_times.append(float(re.search(r"pyodbc seconds ([\d.]+)", out).group(1)))

    # One more run of each with the protocol log, not timed.
    counts = {}
    for name, run in (("ours", command), ("pyodbc", pyodbc_command)):
        log = os.path.join(os.path.dirname(cells), "tds-%s.log" % name)
        if os.path.exists(log):
            os.remove(log)
        recreate_schema(connection_string)
        subprocess.run(run, env=dict(env, TDSDUMP=log), stdout=subprocess.DEVNULL, check=True)
        counts[name] = requests_in_log(log)
        os.remove(log)

    rate = rows / statistics.median(cli_times)
    py_rate = rows / statistics.median(py_times)
    table.add("import %d rows into SQL Server (T-SQL test server)" % rows,
              "%.0f rows/s (%.2f s)" % (rate, statistics.median(cli_times)),
              "pyodbc %.0f rows/s" % py_rate, "%.2fx" % (rate / py_rate), ">= 2x", yes(rate / py_rate >= 2))
    # Beyond one request per execution, ours sends only the release of each prepared statement
    # text when the connection closes (a few dozen texts at most).
    requests, executions = counts["ours"]
    py_requests, py_executions = counts["pyodbc"]
    table.add("SQL Server requests per statement executed",
              "%.3f (%.1f per row, %d beyond one each)" % (requests / max(1, executions), requests / rows,
                                                            requests - executions),
              "pyodbc %.2f (%.1f per row)" % (py_requests / max(1, py_executions), py_requests / rows), "",
              "1 + releases", yes(requests <= executions + 64))
