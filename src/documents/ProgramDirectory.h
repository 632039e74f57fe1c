#pragma once

#include <QString>
#include <optional>

// The folder that holds the program and its library; attachments and cover
// pictures must lie in it or below it and are stored relative to it.
namespace program_directory {

// With a trailing separator.
QString path();
// Start-up sets it to the executable's folder; tests point it elsewhere.
void set(const QString& directory);

// The path of `chosen` relative to the program directory, or nothing when the
// file does not lie inside it. Both sides are compared as canonical paths
// (links resolved, no ".." left), letter case exact.
std::optional<QString> relativePath(const QString& chosen);

// The file a stored relative path names, as a canonical absolute path, when
// it exists, is a regular file and lies inside the program directory (after
// links and ".." are resolved); nothing otherwise. Paths read back from the
// library go through this before anything opens them.
std::optional<QString> storedFile(const QString& relative);

} // namespace program_directory
