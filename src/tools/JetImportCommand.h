#pragma once

class QString;
class QTextStream;

// "scrivara-admin import-jet OLD NEW": converts a library of the old program
// (a Jet 4.0 file) into a new Scrivara library, with progress on `err` and
// the figures of both sides on `out`. Returns the exit status.
int runImportJet(const QString& oldPath, const QString& newPath, QTextStream& out,
                 QTextStream& err);
