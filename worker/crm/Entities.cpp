// Entities (pz_podmioty) and the folders of the file store (pz_mp_fat).

#include "base/Html.h"
#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "worker/ImportRun.h"
#include "worker/crm/CrmStatements.h"
#include "worker/crm/CrmTexts.h"

namespace {

// The first 255 characters of a folder name. A character outside the Basic Multilingual
// Plane counts as one and is never cut in half.
QString CutFolderName(const QString& name)
{
    constexpr qsizetype MaxCharacters = 255;
    // size() counts UTF-16 units, of which a character takes one or two, so a name this short
    // cannot hold too many characters.
    if (name.size() <= MaxCharacters)
        return name;
    qsizetype units = 0;
    // 255 characters outside the plane end up as 510 units. An unpaired surrogate counts as one
    // character.
    for (qsizetype characters = 0; characters < MaxCharacters && units < name.size(); ++characters)
        units +=
            (name[units].isHighSurrogate() && units + 1 < name.size() && name[units + 1].isLowSurrogate())
                ? 2
                : 1;
    return name.left(units);
}

} // namespace

// Returns the id of the entity with this name, adding it when there is none. Only a new entity
// gets a folder below folderId and a link to it; a found one is returned as it is.
qint32 TImportRun::FindOrAddEntity(const QString& name, qint32 folderId)
{
    TDbQuery query(FConnection.get());
    query.SetSQL(SqlFindEntity);
    query.SetParamAsString(QStringLiteral("nazwa"), name);
    query.Open();
    if (query.RecordCount() > 0)
        return query.FieldAsInteger(0);

    query.SetSQL(SqlInsertEntity);
    query.SetParamAsString(QStringLiteral("nazwa"), name);
    query.SetParamAsString(QStringLiteral("nazwa_wew"), name);

    qint32 entityId = 0;
    try {
        query.Execute();
        // Read before AddFolder and AddLink, which insert rows of their own and reuse this query.
        query.SetSQL(SqlSelectIdentity);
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

// Makes the folder under a name that is still free below the parent and returns its id. The
// caller's query is overwritten, so its result must be read before the call.
qint32 TImportRun::AddFolder(TDbQuery& query, qint32 parentId, const QString& name)
{
    QString baseName = CutFolderName(name);
    for (const QChar removed : {u'/', u'\\', u':', u'*', u'"', u'<', u'>', u'|'})
        baseName.remove(removed);

    QString candidate = baseName;
    for (qint64 counter = 1;; ++counter) {
        query.SetSQL(SqlFindFolderBelowParent);
        query.SetParamAsInteger(QStringLiteral("parent"), parentId);
        query.SetParamAsString(QStringLiteral("nazwa"), candidate);
        query.Open();
        if (query.RecordCount() == 0)
            break;
        // Built from baseName, not from the last candidate: if "X" and "X (1)" are taken, the next
        // try is "X (2)", not "X (1) (1)".
        candidate = baseName + QStringLiteral(" (") + QString::number(counter) + u')';
    }

    query.SetSQL(SqlInsertFolder);
    query.SetParamAsInteger(QStringLiteral("parent"), parentId);
    query.SetParamAsString(QStringLiteral("nazwa"), candidate);
    query.Execute();
    query.SetSQL(SqlSelectFolderIdentity);
    query.Open();
    return query.FieldAsInteger(0);
}
