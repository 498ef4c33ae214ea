#pragma once

// Ends the process at once when a run is still under way after the window's event loop has
// ended: the worker is neither awaited nor destroyed (either would wait or abort) and its
// open transaction is not committed; the database rolls it back when the connection drops.
// Returns when no worker is left.
void EndProgramIfRunActive();
