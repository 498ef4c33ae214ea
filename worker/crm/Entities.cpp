// Entities (pz_podmioty) and the folders of the file store (pz_mp_fat).

#include "base/Html.h"
#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "worker/ImportRun.h"
#include "worker/crm/CrmTexts.h"

namespace {

// The first 255 characters of a folder name. A character outside the Basic Multilingual
// Plane counts as one and is never cut in half.
QString CutFolderName(const QString& name)
{
    constexpr qsizetype MaxCharacters = 255;
    if (name.size() <= MaxCharacters)
        return name;
    qsizetype units = 0;
    for (qsizetype characters = 0; characters < MaxCharacters && units < name.size(); ++characters)
        units +=
            (name[units].isHighSurrogate() && units + 1 < name.size() && name[units + 1].isLowSurrogate())
                ? 2
                : 1;
    return name.left(units);
}

} // namespace

qint32 TImportRun::FindOrAddEntity(const QString& name, qint32 folderId)
{
    TDbQuery query(FConnection.get());
    query.SetSQL(
        QStringLiteral("SELECT id FROM [dbo].[pz_podmioty] WHERE (nazwa = :nazwa OR nazwa_wew = :nazwa) "
                       "AND usuniety = 'Nie'"));
    query.SetParamAsString(QStringLiteral("nazwa"), name);
    query.Open();
    if (query.RecordCount() > 0)
        return query.FieldAsInteger(0);

    query.SetSQL(
        QStringLiteral("INSERT INTO [dbo].[pz_podmioty] (nazwa ,nazwa_wew,usuniety, pzr_read, pzr_write, "
                       "pzr_del, dodal, datadodania, poziomz) VALUES(:nazwa, :nazwa_wew, 'Nie', 1, 1, 1, "
                       "1, GETDATE(), 'Brak danych');"));
    query.SetParamAsString(QStringLiteral("nazwa"), name);
    query.SetParamAsString(QStringLiteral("nazwa_wew"), name);

    qint32 entityId = 0;
    try {
        query.Execute();
        query.SetSQL(QStringLiteral("SELECT @@IDENTITY;"));
        query.Open();
        entityId = query.FieldAsInteger(0);
        const qint32 entityFolderId = AddFolder(query, folderId, name);
        AddLink(query, QStringLiteral("Podmiot"), entityId, QStringLiteral("Folder"), entityFolderId);
        AddMessage(QStringLiteral("Dodano podmiot: ") + EscapeHtml(name), clBlack);
    } catch (const TImportError& error) {
        throw TImportError(QString::fromUtf16(ImportFailedPrefix) + error.Message());
    }
    return entityId;
}

qint32 TImportRun::AddFolder(TDbQuery& query, qint32 parentId, const QString& name)
{
    QString baseName = CutFolderName(name);
    for (const QChar removed : {u'/', u'\\', u':', u'*', u'"', u'<', u'>', u'|'})
        baseName.remove(removed);

    QString candidate = baseName;
    for (qint64 counter = 1;; ++counter) {
        query.SetSQL(
            QStringLiteral("SELECT TOP 1 id FROM pz_mp_fat WHERE parent = :parent AND nazwa = :nazwa"));
        query.SetParamAsInteger(QStringLiteral("parent"), parentId);
        query.SetParamAsString(QStringLiteral("nazwa"), candidate);
        query.Open();
        if (query.RecordCount() == 0)
            break;
        candidate = baseName + QStringLiteral(" (") + QString::number(counter) + u')';
    }

    query.SetSQL(QStringLiteral(
        "INSERT INTO [dbo].[pz_mp_fat] (usuniety, limit_poprzednich_wersji, rodzaj, nazwa, parent, "
        "content_id, "
        "rozmiar, datautworzenia, dodal, datadodania, modyfikowal, datamodyfikacji, otwieral, dataotwarcia, "
        "cechy, "
        "pzr_read, pzr_write, pzr_del, db) VALUES('Nie', 0, 'Folder', :nazwa, :parent, 0, 0, GETDATE(), 1, "
        "GETDATE(), 0, NULL, 0, NULL, NULL, 1, 1, 1,1)"));
    query.SetParamAsInteger(QStringLiteral("parent"), parentId);
    query.SetParamAsString(QStringLiteral("nazwa"), candidate);
    query.Execute();
    query.SetSQL(QStringLiteral("SELECT @@identity"));
    query.Open();
    return query.FieldAsInteger(0);
}
