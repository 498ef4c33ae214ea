// The import stage: every buffered row becomes a device with its records.

#include "base/Html.h"
#include "base/ImportError.h"
#include "base/TextRules.h"
#include "db/DbConnection.h"
#include "worker/ImportRun.h"
#include "worker/RunHost.h"
#include "worker/crm/CrmStatements.h"
#include "worker/crm/CrmTexts.h"

// Walks FCells, which LoadWorkbook fills with ten trimmed cells per sheet row, and writes each row
// through one shared query. A row whose device is already known is reported and skipped. Otherwise
// the entities come first, because the device row needs their ids, and then the device itself,
// whose id the equipment, the annotation and the links need.
void TImportRun::ImportDevices()
{
    // LoadWorkbook starts from this same host text, so the row numbers worked out below match the
    // sheet only if it still gives the same number.
    const qint32 firstRow = StrToInt(FHost.ReadFirstRowText());
    TDbQuery query(FConnection.get());
    AddMessage(QStringLiteral("Import danych urządzeń..."), clBlack);

    // The folder below which the folders of new entities are made.
    qint32 entitiesFolderId = 0;
    query.SetSQL(SqlFindFileStoreRoot);
    query.Open();
    // Just a single match is taken as the root; none or several lead to a new root in the other
    // branch.
    if (query.RecordCount() == 1) {
        const qint32 rootId = query.FieldAsInteger(QStringLiteral("id"));
        query.SetSQL(SqlFindEntitiesFolder);
        query.Open();
        if (query.RecordCount() == 1)
            entitiesFolderId = query.FieldAsInteger(QStringLiteral("id"));
        else
            entitiesFolderId = AddFolder(query, rootId, QStringLiteral("Foldery podmiotów"));
    } else {
        const qint32 rootId = AddFolder(query, 0, QStringLiteral("Magazyn plików"));
        entitiesFolderId = AddFolder(query, rootId, QStringLiteral("Foldery podmiotów"));
    }

    const qsizetype cellCount = FCells.size();
    const int rowsTotal = int(cellCount / 10);
    int imported = 0;
    FOutcome.Imported = 0;
    FOutcome.Skipped = 0;
    for (qsizetype position = 0; position < cellCount; position += 10) {
        // value() reads a missing cell of a cut-short last row as empty.
        const auto cell = [this, position](qsizetype k) { return FCells.value(position + k); };
        // With a first row of 5, position 20 is the third buffered row and gives sheet row 7.
        const qint64 sheetRow = qint64(firstRow) + position / 10;
        // Set while a row is being worked on and cleared once it is done or skipped, so an
        // exception leaves the number of the failing row behind.
        FRowInProgress = qint32(sheetRow);

        const QString name = cell(3);
        const QString serial = cell(4);
        query.SetSQL(SqlFindDevice);
        query.SetParamAsString(QStringLiteral("serial"), serial);
        query.SetParamAsString(QStringLiteral("name"), name);
        query.Open();
        // Checked before any entity or dictionary value is added, so a skipped row adds nothing to
        // the database.
        if (query.RecordCount() > 0) {
            AddMessage(QStringLiteral("Urzadzenie \"") + EscapeHtml(name) +
                           QStringLiteral("\" o numerze seryjnym: ") + EscapeHtml(serial) +
                           QStringLiteral(" znajduje się już w bazie danych - pominięto."),
                       clBlue);
            ++FOutcome.Skipped;
            FRowInProgress.reset();
            FHost.PostProgress(int(position / 10) + 1, rowsTotal);
            continue;
        }

        // These calls stay outside the try block below, because FindOrAddEntity puts the prefix
        // before its own failures and a second catch would repeat it.
        const qint32 ownerId = FindOrAddEntity(cell(0), entitiesFolderId);
        const qint32 producerId = FindOrAddEntity(cell(6), entitiesFolderId);

        try {
            query.SetSQL(SqlInsertDevice);
            query.SetParamAsInteger(QStringLiteral("owner_id"), ownerId);
            query.SetParamAsInteger(QStringLiteral("producer_id"), producerId);
            query.SetParamAsString(QStringLiteral("name"), name);
            query.SetParamAsString(QStringLiteral("purchasedate"), cell(2));
            query.SetParamAsString(QStringLiteral("serial"), serial);
            // The group value is found or added before the kind value.
            query.SetParamAsInteger(
                QStringLiteral("grupa"),
                FindOrAddDictionaryValue(QStringLiteral("pz.serwis.urzadzenie.grupa"), cell(5)));
            query.SetParamAsInteger(
                QStringLiteral("rodzaj"),
                FindOrAddDictionaryValue(QStringLiteral("pz.serwis.urzadzenie.rodzaj"), cell(7)));
            query.Execute();
            if (query.RowsAffected() != 1)
                throw TImportError(QStringLiteral("Dodawanie urzadzenia zakonczone niepowodzeniem!"));

            // The id is read right after the insert. The dictionary values were added while the
            // parameters were being set, so no other insert comes between.
            query.SetSQL(SqlSelectIdentity);
            query.Open();
            const qint32 deviceId = query.FieldAsInteger(0);

            for (const qsizetype k : {8, 9}) {
                const QString equipment = cell(k);
                if (equipment.isEmpty())
                    continue;
                query.SetSQL(SqlInsertEquipment);
                query.SetParamAsInteger(QStringLiteral("master"), deviceId);
                query.SetParamAsString(QStringLiteral("name"), equipment);
                query.Execute();
            }

            const QString annotation = cell(1);
            if (!annotation.isEmpty()) {
                query.SetSQL(SqlInsertAnnotation);
                query.SetParamAsInteger(QStringLiteral("master_id"), deviceId);
                query.SetParamAsString(QStringLiteral("tresc"), annotation);
                query.Execute();
            }

            AddLink(query, QStringLiteral("SerwisUrzadzenie"), deviceId, QStringLiteral("Podmiot"), ownerId);
            AddLink(query, QStringLiteral("SerwisUrzadzenie"), deviceId, QStringLiteral("Podmiot"),
                    producerId);
        } catch (const TImportError& error) {
            throw TImportError(QString::fromUtf16(ImportFailedPrefix) + error.Message());
        }

        AddMessage(QStringLiteral("Zaimportowano wiersz nr: ") + QString::number(sheetRow), clBlack);
        ++imported;
        // Brought up to date after each imported row, so the count holds if a later row raises.
        FOutcome.Imported = imported;
        FRowInProgress.reset();
        FHost.PostProgress(int(position / 10) + 1, rowsTotal);
        // Asked once the row is complete, so a stop leaves no device without its records. The
        // closing message is still sent, with the rows imported so far.
        if (StopRequested())
            break;
    }

    AddMessage(QStringLiteral("OK - Zaimportowano ") + QString::number(imported) +
                   QStringLiteral(" wiersz(-y)."),
               clGreen);
}
