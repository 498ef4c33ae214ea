// Dictionary values, links between records and the registry of link ends.

#include "db/DbConnection.h"
#include "worker/ImportRun.h"
#include "worker/crm/CrmStatements.h"

// Returns the id of the value in the named dictionary and adds it on first use. An empty value is
// looked up and stored like any other.
qint32 TImportRun::FindOrAddDictionaryValue(const QString& dictionaryName, const QString& value)
{
    // A query of its own: the caller may be half-way through setting the parameters of its own.
    TDbQuery query(FConnection.get());
    query.SetSQL(SqlFindDictionaryValue);
    query.SetParamAsString(QStringLiteral("kontener"), dictionaryName);
    query.SetParamAsString(QStringLiteral("nazwa"), value);
    query.Open();
    if (query.RecordCount() != 0)
        return query.FieldAsInteger(QStringLiteral("id"));

    query.SetSQL(SqlInsertDictionaryValue);
    query.SetParamAsString(QStringLiteral("kontener"), dictionaryName);
    query.SetParamAsString(QStringLiteral("nazwa"), value);
    query.Execute();
    query.SetSQL(SqlSelectIdentity);
    query.Open();
    return query.FieldAsInteger(0);
}

// Stores the link first and then makes sure that both of its ends are registered. The query is
// given new statements here and in EnsureObjectEntry, so a result the caller still needs must be
// read beforehand.
void TImportRun::AddLink(TDbQuery& query, const QString& kindA, qint32 idA, const QString& kindB, qint32 idB)
{
    query.SetSQL(SqlInsertLink);
    query.SetParamAsInteger(QStringLiteral("rekorda"), idA);
    query.SetParamAsString(QStringLiteral("obiekta"), kindA);
    query.SetParamAsInteger(QStringLiteral("rekordb"), idB);
    query.SetParamAsString(QStringLiteral("obiektb"), kindB);
    query.Execute();

    EnsureObjectEntry(query, kindA, idA);
    EnsureObjectEntry(query, kindB, idB);
}

// Registers the record, identified by kind and id together, unless it is there already. The device
// that ImportDevices links twice, to owner and producer, is registered by the first link and found
// by the second.
void TImportRun::EnsureObjectEntry(TDbQuery& query, const QString& kind, qint32 id)
{
    // A registration marked deleted counts as present.
    query.SetSQL(SqlFindObjectEntry);
    query.SetParamAsString(QStringLiteral("obiekt"), kind);
    query.SetParamAsInteger(QStringLiteral("rekord"), id);
    query.Open();
    if (query.RecordCount() != 0)
        return;

    query.SetSQL(SqlInsertObjectEntry);
    query.SetParamAsString(QStringLiteral("obiekt"), kind);
    query.SetParamAsInteger(QStringLiteral("rekord"), id);
    query.Execute();
}
