/*
 * Wraps SQLite's default VFS in one that numbers every write, truncate, sync and file deletion as
 * a point. At the armed point it kills the process with SIGKILL, either before or after the
 * operation, or fails the operation with an I/O error code. install registers the wrapper once, as
 * the default VFS. arm then picks the action and the point and restarts the count, and points and
 * failed report on the run afterwards. Each open file is a File header with the real VFS's file
 * placed right behind it in the same allocation. Every method forwards to that inner file. With
 * Action::Count nothing fires, so a run only totals its points.
 */
#include "FaultVfs.h"

#include <csignal>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace fault_vfs {

namespace {

// Static storage, because SQLite keeps a pointer to it after registration.
sqlite3_vfs g_vfs;
// The VFS being wrapped. A non-null value also marks the wrapper as installed.
sqlite3_vfs* g_real = nullptr;
Action g_action = Action::Count;
// The 1-based point to act on. 0 never matches, since counting starts at 1.
int g_at = 0;
int g_points = 0;
bool g_failed = false;

// base must be the first member, so that the sqlite3_file pointer SQLite passes in can be cast
// back to File.
struct File {
    sqlite3_file base;
    sqlite3_file* real; // lives right after this struct
    // Each file has its own table, because its version, and so which optional entries are filled,
    // follows the inner file's table.
    sqlite3_io_methods methods;
};

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
}

// One point passed: true when the operation must fail.
bool point() {
    // The count rises before the comparison. With g_at = 3, the third counted operation is the one
    // acted on.
    ++g_points;
    if (g_points != g_at) return false;
    // SIGKILL does not return, so the operation is never reached.
    if (g_action == Action::Kill) ::kill(::getpid(), SIGKILL);
    if (g_action == Action::Fail) {
        // Recorded so the caller can tell an injected error from a real one.
        g_failed = true;
        return true;
    }
    return false;
}

// After the operation of a point: the process dies here when asked to.
int done(int rc) {
    // KillAfter acts on the point just counted, so the real operation has completed before the
    // process dies.
    if (g_action == Action::KillAfter && g_points == g_at) ::kill(::getpid(), SIGKILL);
    return rc;
}

int xClose(sqlite3_file* f) {
    // Closing is not a point, so no kill or failure is ever placed on it.
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    return rc;
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
    // Reads are not points: they change nothing on disk.
    return real(f)->pMethods->xRead(real(f), p, n, off);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
    // A failed point returns the error without touching the file at all.
    if (point()) return SQLITE_IOERR_WRITE;
    return done(real(f)->pMethods->xWrite(real(f), p, n, off));
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (point()) return SQLITE_IOERR_TRUNCATE;
    return done(real(f)->pMethods->xTruncate(real(f), size));
}
int xSync(sqlite3_file* f, int flags) {
    if (point()) return SQLITE_IOERR_FSYNC;
    return done(real(f)->pMethods->xSync(real(f), flags));
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int lock) {
    return real(f)->pMethods->xLock(real(f), lock);
}
int xUnlock(sqlite3_file* f, int lock) {
    return real(f)->pMethods->xUnlock(real(f), lock);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
    return real(f)->pMethods->xFetch(real(f), off, n, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
    return real(f)->pMethods->xUnfetch(real(f), off, p);
}

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // The inner file is zeroed, so its pMethods stays null unless the real open sets it.
    std::memset(file->real, 0, size_t(g_real->szOsFile));
    const int rc = g_real->xOpen(g_real, name, file->real, flags, outFlags);
    // When the inner open leaves no methods, the outer file gets none either and the real return
    // code is passed on.
    if (!file->real->pMethods) {
        f->pMethods = nullptr;
        return rc;
    }
    const int version = file->real->pMethods->iVersion;
    // The optional shared-memory and fetch entries are filled only for the versions that define
    // them. Otherwise they stay null, as in the inner table.
    file->methods = sqlite3_io_methods{version,
                                       xClose,
                                       xRead,
                                       xWrite,
                                       xTruncate,
                                       xSync,
                                       xFileSize,
                                       xLock,
                                       xUnlock,
                                       xCheckReservedLock,
                                       xFileControl,
                                       xSectorSize,
                                       xDeviceCharacteristics,
                                       version >= 2 ? xShmMap : nullptr,
                                       version >= 2 ? xShmLock : nullptr,
                                       version >= 2 ? xShmBarrier : nullptr,
                                       version >= 2 ? xShmUnmap : nullptr,
                                       version >= 3 ? xFetch : nullptr,
                                       version >= 3 ? xUnfetch : nullptr};
    f->pMethods = &file->methods;
    return rc;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    // Deleting a file counts as a point like a write.
    if (point()) return SQLITE_IOERR_DELETE;
    return done(g_real->xDelete(g_real, name, syncDir));
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_real->xAccess(g_real, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_real->xFullPathname(g_real, name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) {
    return g_real->xDlOpen(g_real, name);
}
void vfsDlError(sqlite3_vfs*, int n, char* out) {
    g_real->xDlError(g_real, n, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* h, const char* sym))(void) {
    return g_real->xDlSym(g_real, h, sym);
}
void vfsDlClose(sqlite3_vfs*, void* h) {
    g_real->xDlClose(g_real, h);
}
int vfsRandomness(sqlite3_vfs*, int n, char* out) {
    return g_real->xRandomness(g_real, n, out);
}
int vfsSleep(sqlite3_vfs*, int us) {
    return g_real->xSleep(g_real, us);
}
int vfsCurrentTime(sqlite3_vfs*, double* out) {
    return g_real->xCurrentTime(g_real, out);
}
int vfsGetLastError(sqlite3_vfs*, int n, char* out) {
    // The real VFS may lack this method, in which case 0 is returned.
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return g_real->xCurrentTimeInt64(g_real, out);
}

} // namespace

void install() {
    // Later calls change nothing. The wrapped VFS is whichever was the default at the first call.
    if (g_real) return;
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = sqlite3_vfs{};
    // Version 2 makes SQLite use xCurrentTimeInt64. The version-3 system-call members stay null.
    g_vfs.iVersion = 2;
    // Each file allocation holds the File header followed by the real VFS's file.
    g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "scrivara-fault";
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_vfs.xAccess = vfsAccess;
    g_vfs.xFullPathname = vfsFullPathname;
    g_vfs.xDlOpen = vfsDlOpen;
    g_vfs.xDlError = vfsDlError;
    g_vfs.xDlSym = vfsDlSym;
    g_vfs.xDlClose = vfsDlClose;
    g_vfs.xRandomness = vfsRandomness;
    g_vfs.xSleep = vfsSleep;
    g_vfs.xCurrentTime = vfsCurrentTime;
    g_vfs.xGetLastError = vfsGetLastError;
    g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&g_vfs, 1);
}

// The count is restarted, so every armed run numbers its points from 1 again.
void arm(Action action, int at) {
    g_action = action;
    g_at = at;
    g_points = 0;
    g_failed = false;
}

int points() {
    return g_points;
}

bool failed() {
    return g_failed;
}

} // namespace fault_vfs
