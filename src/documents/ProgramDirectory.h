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

// The absolute path of a stored relative path, or nothing when it leads out
// of the program directory (`..`, an absolute path, a link) or names no
// regular file (a folder, a device, a pipe). Paths read back from the
// library pass through here before anything is read or opened.
std::optional<QString> storedFile(const QString& relative);

} // namespace program_directory
