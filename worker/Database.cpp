#include "base/ImportError.h"
#include "db/DbConnection.h"
#include "worker/ImportRun.h"

void TImportRun::ConnectDatabase()
{
    try {
        AddMessage(QStringLiteral("Lączenie z bazą danych..."), clBlack);
        FConnection->Connect();
        AddMessage(QStringLiteral("Połączony"), clGreen);
    } catch (const TImportError& error) {
        // The client's message was escaped where it entered the error.
        throw TImportError(QStringLiteral("Próba połączenia z bazą danych została zakończona niepowodzeniem. "
                                          "Komunikat: ") +
                           error.Message());
    }
}

void TImportRun::RefreshLinks()
{
    AddMessage(QStringLiteral("Uaktulnienie powiązań..."), clBlack);
    // Each ":id" stands inside a literal: it is part of the function text, no parameter.
    static const char* const statements[] = {
        "EXEC pz_updatelinks @obiekt = 'Podmiot', @funkcja = 'pz_rd_podmiot(:id)'",
        "EXEC pz_updatelinks @obiekt = 'Folder', @funkcja = 'pz_rd_plik(:id)'",
        "EXEC pz_updatelinks @obiekt = 'SerwisUrzadzenie', @funkcja = 'pz_rd_serwisurzadzenie(:id)'",
    };
    for (const char* statement : statements) {
        FQuery->SetSQL(QString::fromLatin1(statement));
        FQuery->Execute();
    }
    AddMessage(QStringLiteral("OK"), clGreen);
}
