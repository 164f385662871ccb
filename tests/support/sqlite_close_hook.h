#pragma once
// A VFS over SQLite's default one, made the default in its place, that calls
// a hook of the test when a main database file is about to be closed (its
// locks then go): the moment a test can hold or look at, which SQLite itself
// offers no way to reach. Everything else is the default VFS's own.

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <string>

namespace testing_support {

class SqliteCloseHook {
 public:
  // Called on the closing thread with the database's path, before its file
  // closes. Set it before anything opens a database; it stays for the process.
  static void install(std::function<void(const std::string& path)> hook) {
    static SqliteCloseHook* const installed = new SqliteCloseHook;
    const std::lock_guard lock(installed->mutex_);
    installed->hook_ = std::move(hook);
  }

 private:
  // The default VFS's file follows this header in the same block.
  struct File {
    sqlite3_file base;
    const char* path;
    bool mainDb;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static SqliteCloseHook& self() { return *static_cast<SqliteCloseHook*>(vfs().pAppData); }
  static sqlite3_vfs& vfs() {
    static sqlite3_vfs wrapped = {};
    return wrapped;
  }
  static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real(); }

  SqliteCloseHook() {
    real_ = sqlite3_vfs_find(nullptr);
    sqlite3_vfs& v = vfs();
    v = *real_;
    v.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    v.zName = "close-hook";
    v.pAppData = this;
    v.xOpen = open;
    sqlite3_vfs_register(&v, 1);
  }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    SqliteCloseHook& hook = self();
    auto* f = reinterpret_cast<File*>(file);
    f->base.pMethods = nullptr;
    f->path = name;
    f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int result = hook.real_->xOpen(hook.real_, name, f->real(), flags, outFlags);
    if (result != SQLITE_OK || !f->real()->pMethods) return result;
    // Set once, before any file uses the methods; opens on other threads wait.
    std::call_once(hook.versionSet_, [&] { hook.methods_.iVersion = f->real()->pMethods->iVersion; });
    f->base.pMethods = &hook.methods_;
    return result;
  }

  static int close(sqlite3_file* file) {
    auto* f = reinterpret_cast<File*>(file);
    if (f->mainDb && f->path) {
      std::function<void(const std::string&)> call;
      {
        SqliteCloseHook& hook = self();
        const std::lock_guard lock(hook.mutex_);
        call = hook.hook_;
      }
      if (call) call(f->path);
    }
    return f->real()->pMethods->xClose(f->real());
  }

  sqlite3_vfs* real_ = nullptr;
  std::mutex mutex_;
  std::function<void(const std::string&)> hook_;
  std::once_flag versionSet_;
  sqlite3_io_methods methods_ = {
      .iVersion = 1,
      .xClose = close,
      .xRead = [](sqlite3_file* f, void* b, int n,
                  sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); },
      .xWrite = [](sqlite3_file* f, const void* b, int n,
                   sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); },
      .xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); },
      .xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
      .xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); },
      .xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); },
      .xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); },
      .xCheckReservedLock = [](sqlite3_file* f,
                               int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
      .xFileControl = [](sqlite3_file* f, int op,
                         void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
      .xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
      .xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
      .xShmMap = [](sqlite3_file* f, int page, int size, int extend,
                    void volatile** out) { return real(f)->pMethods->xShmMap(real(f), page, size, extend, out); },
      .xShmLock = [](sqlite3_file* f, int offset, int n,
                     int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); },
      .xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
      .xShmUnmap = [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
      .xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int n,
                   void** out) { return real(f)->pMethods->xFetch(real(f), offset, n, out); },
      .xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset,
                     void* p) { return real(f)->pMethods->xUnfetch(real(f), offset, p); },
  };
};

}  // namespace testing_support
