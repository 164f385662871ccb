#pragma once
// What SQLite's own check says of a database file.

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace testing_support {

// "ok" for a sound database; "cannot open" when it cannot be opened.
inline std::string integrityOf(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(reinterpret_cast<const char*>(utf8.c_str()), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

}  // namespace testing_support
