#pragma once

// A file layer for SQLite that wraps the normal one and counts every point
// at which the library's files change on disk: each write, sync and
// truncation, and each file deletion (the journal's deletion is the moment
// a commit becomes final). At a chosen point it can kill the process, as a
// power cut or `kill -9` would, or make that one operation fail with an
// I/O error, as a full or failing disk would.
namespace fault_vfs {

enum class Action {
    Count,     // count only
    Kill,      // SIGKILL just before the chosen point
    KillAfter, // SIGKILL right after the chosen point's operation
    Fail,      // the chosen operation fails with an I/O error; later ones work
};

// Registers the layer as the default; connections opened afterwards use it.
void install();
// Starts counting from zero; `at` is the 1-based point to act on.
void arm(Action action, int at = 0);
// Points passed since arm().
int points();
// True once the chosen operation has been failed.
bool failed();

} // namespace fault_vfs
