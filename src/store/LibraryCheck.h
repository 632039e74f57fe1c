#pragma once

#include <QStringList>

// Looks a library file over the way the program opens it and lists, in plain
// words, everything that is wrong with it. An empty list means it is sound.
// The file is opened read-only and never written.
QStringList checkLibrary(const QString& path);
