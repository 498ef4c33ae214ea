#include "TestConfigHome.h"

#include <QtGlobal>

TTestConfigHome::TTestConfigHome()
{
    qputenv("XDG_CONFIG_HOME", FDir.path().toLocal8Bit());
}
