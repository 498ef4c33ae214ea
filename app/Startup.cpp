#include "app/Startup.h"

#include "app/ImportThread.h"

#include <cstdio>
#include <unistd.h>

void EndProgramIfRunActive()
{
    if (TImportThread::LiveCount() == 0)
        return;
    std::fflush(nullptr);
    _exit(0);
}
