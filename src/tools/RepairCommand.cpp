/*
 * Repairs a library and reports on it, one "path: ..." line at a time: the verdict before repair,
 * then either that nothing was needed or the findings, the backup, the changes and what was left
 * alone, and finally the verdict after repair when a repair was attempted.
 */
#include "tools/RepairCommand.h"

#include "store/LibraryRepair.h"

#include <QTextStream>

int runRepair(const QString& path, QTextStream& out) {
    const RepairResult r = repairLibrary(path, QDateTime::currentDateTime());
    out << path << ": " << r.before.verdictText() << "\n";
    if (r.before.isSound()) {
        out << path << ": nothing to repair\n";
        return 0;
    }
    if (!r.attempted) {
        for (const QString& f : r.before.findings)
            out << path << ": " << f << "\n";
    }
    if (!r.backup.isEmpty()) out << path << ": copy taken first: " << r.backup << "\n";
    for (const QString& c : r.changes)
        out << path << ": changed: " << c << "\n";
    for (const QString& l : r.leftAlone)
        out << path << ": not changed: " << l << "\n";
    // When no repair was attempted, a locked library gives 3 and any other cause gives 1.
    if (!r.attempted) return r.before.verdict == LibraryReport::Verdict::Locked ? 3 : 1;
    out << path << ": after repair: " << r.after.verdictText() << "\n";
    for (const QString& f : r.after.findings)
        out << path << ": " << f << "\n";
    return r.after.isSound() ? 0 : 1;
}
