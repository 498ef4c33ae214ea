/*
 * Sets up an SQLite database by connecting to it once and disconnecting, and adds up the row
 * counts of a fixed list of tables.
 */
#include "support/ImportChecks.h"

#include "db/DbConnection.h"
#include "support/DbTestSupport.h"

void CreateCrmDatabase(const QString& path)
{
    TDbConnection connection;
    UseSqlite(connection, path);
    connection.Connect();
    connection.Disconnect();
}

int CountImportedRecords(const QString& path)
{
    int total = 0;
    // A table that an import newly writes to counts only once it is named here.
    for (const char* table : {"pz_serwis_urzadzenia", "pz_serwis_urzadzenia_wyposazenie",
                              "pz_serwis_urzadzenia_adnotacje", "pz_podmioty", "pz_mp_fat", "pz_slownik",
                              "pz_powiazania", "pz_powiazania_obiekty", "pz_updatelinks_calls"})
        total += CountSqliteRows(path, QLatin1String(table));
    return total;
}
