// Dictionary values, links between records and the registry of link ends.

#include "db/DbConnection.h"
#include "worker/ImportRun.h"

qint32 TImportRun::FindOrAddDictionaryValue(const QString& dictionaryName, const QString& value)
{
    // A query of its own: the caller may be half-way through setting the parameters of its own.
    TDbQuery query(FConnection.get());
    query.SetSQL(
        QStringLiteral("SELECT id FROM [dbo].[pz_slownik] WHERE (kontener=:kontener) AND (nazwa=:nazwa)"));
    query.SetParamAsString(QStringLiteral("kontener"), dictionaryName);
    query.SetParamAsString(QStringLiteral("nazwa"), value);
    query.Open();
    if (query.RecordCount() != 0)
        return query.FieldAsInteger(QStringLiteral("id"));

    query.SetSQL(QStringLiteral(
        "INSERT INTO [dbo].[pz_slownik] (kontener, nazwa, dom, ukryty) VALUES (:kontener,:nazwa,'Nie',0)"));
    query.SetParamAsString(QStringLiteral("kontener"), dictionaryName);
    query.SetParamAsString(QStringLiteral("nazwa"), value);
    query.Execute();
    query.SetSQL(QStringLiteral("SELECT @@IDENTITY;"));
    query.Open();
    return query.FieldAsInteger(0);
}

void TImportRun::AddLink(TDbQuery& query, const QString& kindA, qint32 idA, const QString& kindB, qint32 idB)
{
    query.SetSQL(
        QStringLiteral("INSERT INTO pz_powiazania (obiekta, rekorda, obiektb, rekordb, data, powiazal, "
                       "info, pusuniete) VALUES(:obiekta, :rekorda, :obiektb, :rekordb, GETDATE(), 1, "
                       "'',0)"));
    query.SetParamAsInteger(QStringLiteral("rekorda"), idA);
    query.SetParamAsString(QStringLiteral("obiekta"), kindA);
    query.SetParamAsInteger(QStringLiteral("rekordb"), idB);
    query.SetParamAsString(QStringLiteral("obiektb"), kindB);
    query.Execute();

    EnsureObjectEntry(query, kindA, idA);
    EnsureObjectEntry(query, kindB, idB);
}

void TImportRun::EnsureObjectEntry(TDbQuery& query, const QString& kind, qint32 id)
{
    // A registration marked deleted counts as present.
    query.SetSQL(QStringLiteral(
        "SELECT TOP 1 rekord FROM pz_powiazania_obiekty WHERE obiekt = :obiekt AND rekord = :rekord"));
    query.SetParamAsString(QStringLiteral("obiekt"), kind);
    query.SetParamAsInteger(QStringLiteral("rekord"), id);
    query.Open();
    if (query.RecordCount() != 0)
        return;

    query.SetSQL(
        QStringLiteral("INSERT INTO pz_powiazania_obiekty (rekord, obiekt, dodal, datadodania, usuniety) "
                       "VALUES(:rekord, :obiekt, 1, GETDATE(), 'Nie')"));
    query.SetParamAsString(QStringLiteral("obiekt"), kind);
    query.SetParamAsInteger(QStringLiteral("rekord"), id);
    query.Execute();
}
