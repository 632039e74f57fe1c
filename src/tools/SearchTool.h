#pragma once

#include <QStringList>
#include <QTextStream>

// scrivara-admin search PATH [--title|--body] KEYWORD: the rows the main
// window would list, "id<TAB>title" one per line in its order; the count and
// the time on stderr.
int runSearch(const QStringList& args, QTextStream& out, QTextStream& err);

// scrivara-admin reindex PATH: builds the keyword index, going on from where
// an interrupted build stopped, or from scratch when it was complete.
int runReindex(const QString& path, QTextStream& out, QTextStream& err);
