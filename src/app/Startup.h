#pragma once

#include <QString>

class QApplication;

// The start-up sequence and the event loop. `programDir` is the folder that
// holds the library file. Returns the program's exit status: 0 after a normal
// end, non-zero when the library cannot be opened.
int runScrivara(QApplication& app, const QString& programDir);

// Shows why the library could not be opened (a message box and a line on
// standard error).
void reportStartupFailure(const QString& path, const QString& fault);
