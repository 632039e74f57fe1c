#pragma once

#include <QStringList>

class QTextStream;

// "scrivara-admin export LIBRARY DIR [--topic ID] [--format rtf|html|txt|md]"
// and "scrivara-admin import-files LIBRARY DIR --topic ID". `args` are the
// words after the command's name. Both need a QGuiApplication. Return the
// exit status: 0 on success, 1 on failure, 2 on wrong use.
int runExport(const QStringList& args, QTextStream& out, QTextStream& err);
int runImportFiles(const QStringList& args, QTextStream& out, QTextStream& err);
