#pragma once

#include <QString>

// Makes today's copy of the library beside it when one is due, keeping the
// last seven. A copy that cannot be made never stops the start-up: it is
// said once, in a message box, and the program goes on.
void makeDailyBackup(const QString& libraryPath);
