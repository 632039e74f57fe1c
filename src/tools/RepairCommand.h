#pragma once

class QString;
class QTextStream;

// "scrivara-admin repair PATH": takes a copy, fixes what can be fixed
// safely, prints every change and what was left alone, then the library's
// state afterwards. Exit status 0 when the library is sound afterwards,
// 3 when it was locked, 1 otherwise.
int runRepair(const QString& path, QTextStream& out);
