#include "base/Html.h"
#include "base/ImportError.h"
#include "base/TextRules.h"
#include "worker/ImportRun.h"
#include "worker/RunHost.h"
#include "worker/workbook/OpenWorkbook.h"

#include <QFileInfo>

namespace {

// The active sheet must hold cells: a chart or macro sheet (or anything else) is refused.
void CheckActiveSheet(const TWorkbook& workbook)
{
    const QList<TSheetInfo>& sheets = workbook.Sheets();
    const int active = workbook.ActiveSheetIndex();
    if (active < 0 || active >= sheets.size())
        throw TImportError(QStringLiteral("Skoroszyt nie wskazuje aktywnego arkusza."));
    const TSheetInfo& sheet = sheets[active];
    QString what;
    switch (sheet.Kind) {
    case TSheetKind::Worksheet:
        return;
    case TSheetKind::Chart:
        what = QStringLiteral("jest wykresem");
        break;
    case TSheetKind::Macro:
        what = QStringLiteral("jest arkuszem makr");
        break;
    case TSheetKind::Other:
        what = QStringLiteral("nie zawiera komórek");
        break;
    }
    throw TImportError(
        QStringLiteral("Aktywny arkusz skoroszytu, „%1”, %2, a nie arkuszem z danymi urządzeń. "
                       "Uaktywnij arkusz z danymi i zapisz skoroszyt.")
            .arg(EscapeHtml(sheet.Name), what));
}

} // namespace

void TImportRun::LoadWorkbook()
{
    AddMessage(QStringLiteral("Trwa otwieranie dokumentu XLS..."), clBlack);
    if (!QFileInfo(FFileName).isFile())
        throw TImportError(QStringLiteral("Brak pliku bazy urządzeń!"));

    // The reader reads the whole file and releases it before it returns, so nothing of the
    // file stays open whichever way this stage ends. The workbook itself is kept for
    // ReadCell and released at the end of the run.
    FWorkbook = OpenWorkbook(FFileName);
    CheckActiveSheet(*FWorkbook);
    AddMessage(QStringLiteral("OK"), clGreen);

    AddMessage(QStringLiteral("Trwa pobieranie danych towarów do bufora..."), clBlack);
    int row = StrToInt(FHost.ReadFirstRowText());
    for (;;) {
        if (ReadCell(row, 1).isEmpty())
            break;
        for (int column = 1; column <= 10; ++column)
            FCells.append(TrimText(ReadCell(row, column)));
        ++row;
    }
    AddMessage(QStringLiteral("OK"), clGreen);
}
