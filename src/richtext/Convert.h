#pragma once

#include <QString>

namespace richtext {

// Converts one document between .rtf, .txt (UTF-8) and .html, chosen by the
// file name extensions (any letter case), through the RTF reader and writer.
// On failure returns false and, when `error` is given, a message for the user.
bool convertFile(const QString& inPath, const QString& outPath, QString* error);

} // namespace richtext
