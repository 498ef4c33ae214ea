#include "app/Startup.h"

#include "app/ImportThread.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>
#include <cstdio>
#include <unistd.h>

void PrepareApplication(QApplication& application)
{
    // Settings live below a path that can hold no file: whatever Qt reads from there is empty
    // and whatever it writes fails quietly. Both scopes, as the user's settings fall back on
    // the system's, and both formats, which are the same files on this platform.
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));

    // Without the translations installed Qt's texts stay English; the program works all the same.
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_pl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

void EndProgramIfRunActive()
{
    if (TImportThread::LiveCount() == 0)
        return;
    std::fflush(nullptr);
    _exit(0);
}
