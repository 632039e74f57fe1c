#pragma once

class QString;
class QTextStream;

// "scrivara-admin convert IN OUT": converts one document between .rtf, .txt and
// .html by the files' extensions. Needs a QGuiApplication. Returns the exit
// status: 0 on success, 1 after writing a message to `err`.
int runConvert(const QString& in, const QString& out, QTextStream& err);
