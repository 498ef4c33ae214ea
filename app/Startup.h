#pragma once

class QApplication;

// Prepares the application object before the window is made: Qt's own texts (the buttons of
// message boxes, the file dialogs) in Polish, and no settings read or written, so that the
// program keeps nothing between runs. Qt's file dialogs would otherwise store their last
// folder and history in the user's configuration and open that folder at the next start,
// which hangs the start when the folder blocks on reading.
void PrepareApplication(QApplication& application);

// Ends the process at once when a run is still under way after the window's event loop has
// ended: the worker is neither awaited nor destroyed (either would wait or abort) and its
// open transaction is not committed; the database rolls it back when the connection drops.
// Returns when no worker is left.
void EndProgramIfRunActive();
