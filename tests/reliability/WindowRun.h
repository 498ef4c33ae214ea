#pragma once

// The window's side of the reliability tests: an import started in Form1 as an operator
// starts it, offscreen.

// Makes the application once per process as the program makes it (offscreen, with a
// configuration folder of the test's own); it lives to the end of the process.
void EnsureWindowApplication();

// Presses Start in Form1 (a TBoxDriver of the caller answers the question) and runs the
// window's event loop until the run has ended. False when it did not start or end within
// the time.
bool RunImportInWindow(int timeoutMs);
