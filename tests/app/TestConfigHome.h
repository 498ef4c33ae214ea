#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary XDG_CONFIG_HOME of a window test program's own, made before the application
// object: whatever the window might read or write in the configuration is the test's, never
// the user's. Removed with its contents when the object goes.
class TTestConfigHome
{
public:
    TTestConfigHome();
    QString Path() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
};
