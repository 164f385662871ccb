#include "journal/journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace journal {
namespace {

namespace fs = std::filesystem;

// The layout of the database; a journal of a larger version is set aside.
// Version 2 keeps values beside the grids; a journal of version 1 gains
// their table when it is taken.
constexpr int kVersion = 2;
// Copies of the program that may run at once, each with a journal of its own.
constexpr int kSlots = 16;
constexpr auto kBatchEvery = std::chrono::milliseconds(250);

fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::string slotPath(const std::string& folder, int slot) {
  return utf8Of(pathOf(folder) / pathOf("journal-" + std::to_string(slot) + ".db"));
}

void removeFiles(const std::string& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(pathOf(path + suffix), ignored);
}

// Cells as one blob: each cell its length in decimal, ":" and its bytes.
std::string encode(const std::vector<std::string>& cells) {
  std::string blob;
  for (const std::string& cell : cells) blob += std::to_string(cell.size()) + ":" + cell;
  return blob;
}

std::optional<std::vector<std::string>> decode(std::string_view blob) {
  std::vector<std::string> cells;
  while (!blob.empty()) {
    std::size_t length = 0, at = 0;
    for (; at < blob.size() && at < 10 && blob[at] >= '0' && blob[at] <= '9'; ++at)
      length = length * 10 + (blob[at] - '0');
    if (at == 0 || at >= blob.size() || blob[at] != ':' || blob.size() - at - 1 < length) return std::nullopt;
    cells.emplace_back(blob.substr(at + 1, length));
    blob.remove_prefix(at + 1 + length);
  }
  return cells;
}

class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { close(); }

  bool open(const std::string& path) {
    return sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr) == SQLITE_OK;
  }
  void close() {
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }
  explicit operator bool() const { return db_ != nullptr; }
  int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // The first column of the first row of sql, as text; nothing on an error.
  std::optional<std::string> text(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::string> result;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      result = bytes ? bytes : "";
    }
    sqlite3_finalize(statement);
    return result;
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    statements_.push_back(statement);
    return statement;
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// Runs a statement once with its bindings; true when it is done.
template <typename... Bind>
bool run(sqlite3_stmt* statement, Bind... bind) {
  (bind(statement), ...);
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return rc == SQLITE_DONE;
}

auto integer(int index, sqlite3_int64 value) {
  return [=](sqlite3_stmt* s) { sqlite3_bind_int64(s, index, value); };
}
auto text(int index, const std::string& value) {
  return [index, &value](sqlite3_stmt* s) {
    sqlite3_bind_text(s, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  };
}
auto blob(int index, const std::string& value) {
  return [index, &value](sqlite3_stmt* s) {
    sqlite3_bind_blob(s, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  };
}

struct Op {
  int grid;
  window::GridChange change;
  // With a rebuild's beginning: the values as they stood then, which are
  // kept with the grids until the rebuild is whole.
  std::shared_ptr<const Values> valuesAtBegin;
};

// What the database holds of a grid: the key and the cells of each row, in
// order. Rows are only ever appended at the end, so keys grow with the
// position. The cells let a change that leaves a row as it was (the sweeps
// and the de-duplication rewrite the whole grid) cost no write.
struct Mirror {
  std::vector<sqlite3_int64> keys;
  Rows cells;
  sqlite3_int64 next = 1;
};

// A journal in a slot, locked by this copy.
struct Taken {
  std::unique_ptr<Database> db;
  std::string path;
  std::vector<Rows> rows;
  std::vector<Mirror> mirrors;
  Values values;
  bool holdsRows() const {
    for (const Rows& grid : rows)
      if (!grid.empty()) return true;
    return false;
  }
};

enum class Outcome { Taken, Busy, Unreadable, Newer, Failed };

Outcome take(const std::string& path, Taken& taken) {
  auto db = std::make_unique<Database>();
  if (!db->open(path)) return Outcome::Failed;
  // The exclusive lock, held until the connection closes, tells the other
  // copies that this journal is in use; WAL then needs no shared memory.
  if (db->exec("PRAGMA locking_mode=EXCLUSIVE") != SQLITE_OK) return Outcome::Failed;
  const int locked = db->exec("BEGIN EXCLUSIVE");
  if (locked == SQLITE_BUSY || locked == SQLITE_LOCKED) return Outcome::Busy;
  if (locked == SQLITE_NOTADB || locked == SQLITE_CORRUPT) return Outcome::Unreadable;
  if (locked != SQLITE_OK) return Outcome::Failed;

  const std::optional<std::string> version = db->text("PRAGMA user_version");
  if (!version) return Outcome::Unreadable;
  if (std::stoi(*version) > kVersion) return Outcome::Newer;
  if (*version != "0" && db->text("PRAGMA quick_check") != "ok") return Outcome::Unreadable;
  if ((*version == "0" &&
       db->exec("CREATE TABLE grid_row (grid INTEGER NOT NULL, key INTEGER NOT NULL, cells BLOB NOT NULL, "
                "PRIMARY KEY (grid, key)) WITHOUT ROWID") != SQLITE_OK) ||
      (std::stoi(*version) < 2 &&
       db->exec("CREATE TABLE value (name TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID") != SQLITE_OK) ||
      db->exec("PRAGMA user_version=" + std::to_string(kVersion)) != SQLITE_OK) {
    return Outcome::Failed;
  }

  sqlite3_stmt* read = db->prepare("SELECT grid, key, cells FROM grid_row ORDER BY grid, key");
  if (!read) return Outcome::Unreadable;
  int rc;
  while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
    const sqlite3_int64 grid = sqlite3_column_int64(read, 0);
    if (grid < 0 || grid > 63) return Outcome::Unreadable;
    const auto g = static_cast<std::size_t>(grid);
    if (taken.rows.size() <= g) {
      taken.rows.resize(g + 1);
      taken.mirrors.resize(g + 1);
    }
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read, 2));
    const std::optional<std::vector<std::string>> cells =
        decode({bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(read, 2))});
    if (!cells) return Outcome::Unreadable;
    taken.rows[g].push_back(*cells);
    const sqlite3_int64 key = sqlite3_column_int64(read, 1);
    taken.mirrors[g].keys.push_back(key);
    taken.mirrors[g].cells.push_back(std::move(*cells));
    taken.mirrors[g].next = key + 1;
  }
  if (rc != SQLITE_DONE) return Outcome::Unreadable;
  sqlite3_reset(read);
  sqlite3_stmt* values = db->prepare("SELECT name, value FROM value");
  if (!values) return Outcome::Unreadable;
  while ((rc = sqlite3_step(values)) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(values, 0));
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(values, 1));
    taken.values[name ? name : ""] = std::string(bytes ? bytes : "", sqlite3_column_bytes(values, 1));
  }
  if (rc != SQLITE_DONE) return Outcome::Unreadable;
  sqlite3_reset(values);
  if (db->exec("COMMIT") != SQLITE_OK) return Outcome::Failed;
  if (db->text("PRAGMA journal_mode=WAL") != "wal") return Outcome::Failed;
  // Each commit reaches the disk before the next batch: a power cut loses at
  // most the batch being written.
  if (db->exec("PRAGMA synchronous=FULL") != SQLITE_OK) return Outcome::Failed;
  taken.db = std::move(db);
  taken.path = path;
  return Outcome::Taken;
}

// The reason of a failed move, in the user's words (GBK).
std::string reasonOf(std::error_code error) {
  using std::errc;
  if (error == errc::permission_denied || error == errc::operation_not_permitted) return "没有权限"_gbk;
  if (error == errc::read_only_file_system) return "磁盘只读"_gbk;
  if (error == errc::no_space_on_device) return "磁盘已满"_gbk;
  if (error == errc::device_or_resource_busy || error == errc::text_file_busy) return "文件正被使用"_gbk;
  if (error == errc::no_such_file_or_directory) return "文件不存在"_gbk;
  return "系统错误"_gbk + std::to_string(error.value());
}

// Moves a journal that cannot be restored out of the slot, whole; says why
// when it cannot.
SetAside setAside(const std::string& path, SetAside::Why why) {
  SetAside aside{.why = why,
                 .path = path.substr(0, path.size() - 3) + (why == SetAside::Why::Newer ? "-newer-" : "-damaged-") +
                         std::to_string(std::time(nullptr)) + ".db"};
  std::error_code error;
  fs::rename(pathOf(path), pathOf(aside.path), error);
  if (error) {
    aside.failure = reasonOf(error);
    aside.path = path;
    return aside;
  }
  std::error_code ignored;
  fs::rename(pathOf(path + "-wal"), pathOf(aside.path + "-wal"), ignored);
  fs::remove(pathOf(path + "-shm"), ignored);
  fs::remove(pathOf(path + "-journal"), ignored);
  return aside;
}

}  // namespace

struct Journal::State {
  std::string folder;
  std::function<void()> onFailure;

  std::unique_ptr<Database> db;
  std::string path;
  std::vector<Mirror> mirrors;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* erase = nullptr;
  sqlite3_stmt* eraseGrid = nullptr;
  sqlite3_stmt* putValue = nullptr;
  sqlite3_stmt* eraseValue = nullptr;
  Values values;         // the latest given, under mutex
  Values valuesFound;    // what open() read
  Values valuesWritten;  // writer thread

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Op> pending;
  std::atomic<bool> failed{false};
  bool started = false;  // the writer runs; from then on only it uses db
  bool closing = false;
  bool closed = false;

  void fail() {
    if (failed.exchange(true)) return;
    {
      const std::lock_guard lock(mutex);
      pending.clear();
    }
    // A close waiting for the writer hears of it below.
    // What the journal holds is no longer the grids: it is not offered later.
    if (!path.empty()) removeFiles(path);
    db.reset();
    if (!path.empty()) removeFiles(path);
    if (onFailure) onFailure();
    const std::lock_guard lock(mutex);
    closed = true;
    wake.notify_all();
  }

  void queue(int grid, window::GridChange change) {
    if (failed) return;
    const std::lock_guard lock(mutex);
    if (closing) return;
    const bool refill = change.kind == window::GridChange::Kind::RefillBegins;
    pending.push_back({grid, std::move(change), refill ? std::make_shared<const Values>(values) : nullptr});
  }

  // How much of the queue may be kept now: everything before a rebuild in
  // steps that has not ended (the de-duplication's, which keeps events
  // flowing between its steps). Kept halfway, a crash would restore a grid
  // without rows the user had; so the rebuild, and whatever changed after it
  // began, waits until it is whole. Everything else, the user's clears
  // included, is kept at the next batch.
  std::size_t ready() const {
    std::optional<std::size_t> unended;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (pending[i].change.kind == window::GridChange::Kind::RefillBegins && !unended) unended = i;
      if (pending[i].change.kind == window::GridChange::Kind::RefillEnds) unended.reset();
    }
    return unended.value_or(pending.size());
  }

  bool append(int grid, const std::vector<std::string>& cells) {
    Mirror& mirror = mirrors[static_cast<std::size_t>(grid)];
    const std::string bytes = encode(cells);
    if (!run(insert, integer(1, grid), integer(2, mirror.next), blob(3, bytes))) return false;
    mirror.keys.push_back(mirror.next++);
    mirror.cells.push_back(cells);
    return true;
  }

  bool change(int grid, std::size_t row, const std::vector<std::string>& cells) {
    Mirror& mirror = mirrors[static_cast<std::size_t>(grid)];
    if (row >= mirror.keys.size() || mirror.cells[row] == cells) return true;
    const std::string bytes = encode(cells);
    if (!run(update, blob(1, bytes), integer(2, grid), integer(3, mirror.keys[row]))) return false;
    mirror.cells[row] = cells;
    return true;
  }

  // The grid now holds rows: rows that read as before stay, the others are
  // rewritten, the tail goes or comes.
  bool replace(int grid, const Rows& rows) {
    Mirror& mirror = mirrors[static_cast<std::size_t>(grid)];
    for (std::size_t row = 0; row < rows.size() && row < mirror.keys.size(); ++row)
      if (!change(grid, row, rows[row])) return false;
    while (mirror.keys.size() > rows.size()) {
      if (!run(erase, integer(1, grid), integer(2, mirror.keys.back()))) return false;
      mirror.keys.pop_back();
      mirror.cells.pop_back();
    }
    for (std::size_t row = mirror.keys.size(); row < rows.size(); ++row)
      if (!append(grid, rows[row])) return false;
    return true;
  }

  bool apply(const Op& op) {
    using Kind = window::GridChange::Kind;
    Mirror& mirror = mirrors[static_cast<std::size_t>(op.grid)];
    const auto row = static_cast<std::size_t>(op.change.row);
    switch (op.change.kind) {
      case Kind::Appended:
        for (const auto& cells : op.change.rows)
          if (!append(op.grid, cells)) return false;
        return true;
      case Kind::Changed:
        return change(op.grid, row, op.change.rows.at(0));
      case Kind::Deleted:
        if (row >= mirror.keys.size()) return true;
        if (!run(erase, integer(1, op.grid), integer(2, mirror.keys[row]))) return false;
        mirror.keys.erase(mirror.keys.begin() + static_cast<std::ptrdiff_t>(row));
        mirror.cells.erase(mirror.cells.begin() + static_cast<std::ptrdiff_t>(row));
        return true;
      case Kind::Replaced:
        return replace(op.grid, op.change.rows);
      case Kind::RefillBegins:
      case Kind::RefillEnds:
        return true;
    }
    return true;
  }

  // A grid emptied and refilled within the batch is one replacement, so
  // that its rows that come back as they were cost nothing.
  static void mergeRefills(std::vector<Op>& batch) {
    using Kind = window::GridChange::Kind;
    std::vector<Op> merged;
    for (Op& op : batch) {
      Op* last = merged.empty() ? nullptr : &merged.back();
      if (last && op.change.kind == Kind::Appended && last->change.kind == Kind::Replaced && last->grid == op.grid) {
        auto& rows = last->change.rows;
        rows.insert(rows.end(), std::make_move_iterator(op.change.rows.begin()),
                    std::make_move_iterator(op.change.rows.end()));
      } else {
        merged.push_back(std::move(op));
      }
    }
    batch = std::move(merged);
  }

  // The values that differ from what was written, as they are now.
  bool putValues(const Values& now) {
    for (const auto& [name, value] : now) {
      const auto found = valuesWritten.find(name);
      if (found != valuesWritten.end() && found->second == value) continue;
      if (!run(putValue, text(1, name), blob(2, value))) return false;
    }
    for (const auto& [name, value] : valuesWritten)
      if (!now.contains(name) && !run(eraseValue, text(1, name))) return false;
    return true;
  }

  bool write(const std::vector<Op>& batch, const Values& now) {
    if (batch.empty() && now == valuesWritten) return true;
    if (db->exec("BEGIN") != SQLITE_OK) return false;
    bool done = putValues(now);
    for (std::size_t i = 0; done && i < batch.size(); ++i) done = apply(batch[i]);
    if (done && db->exec("COMMIT") == SQLITE_OK) {
      valuesWritten = now;
      return true;
    }
    db->exec("ROLLBACK");
    return false;
  }

  void writeLoop() {
    for (;;) {
      std::vector<Op> batch;
      Values now;
      {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, kBatchEvery, [this] { return closing; });
        if (closing) break;
        const std::size_t n = ready();
        // The values go with the grids of the same moment.
        now = n < pending.size() ? *pending[n].valuesAtBegin : values;
        batch.assign(std::make_move_iterator(pending.begin()),
                     std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(n)));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
      }
      mergeRefills(batch);
      if (!write(batch, now)) {
        fail();
        return;
      }
    }
    // The program's own close. Emptied first, so that a kill while the files
    // go leaves an empty journal rather than an old one; the files go while
    // the lock is still held, so that no copy starting meanwhile takes a
    // journal about to be removed (where the system lets an open file be
    // removed; elsewhere they go once closed).
    db->exec("DELETE FROM grid_row");
    db->exec("DELETE FROM value");
    removeFiles(path);
    db.reset();
    removeFiles(path);
    const std::lock_guard lock(mutex);
    closed = true;
    wake.notify_all();
  }
};

Journal::Journal(std::string folder, std::function<void()> onFailure) : state_(std::make_shared<State>()) {
  state_->folder = std::move(folder);
  state_->onFailure = std::move(onFailure);
}

Journal::~Journal() = default;

Found Journal::open() {
  State& s = *state_;
  Found found;
  std::error_code error;
  if (s.folder.empty()) return found;
  fs::create_directories(pathOf(s.folder), error);
  if (error) return found;

  // The journal of a copy that ended without its own close is offered; else
  // this copy takes the first slot nobody holds.
  std::optional<Taken> left, empty;
  std::vector<int> freeSlots;
  for (int slot = 1; slot <= kSlots; ++slot) {
    const std::string path = slotPath(s.folder, slot);
    if (!fs::exists(pathOf(path), error)) {
      freeSlots.push_back(slot);
      continue;
    }
    Taken taken;
    const Outcome outcome = take(path, taken);
    switch (outcome) {
      case Outcome::Taken:
        if (taken.holdsRows() && !left) {
          left = std::move(taken);
        } else if (!taken.holdsRows() && !empty) {
          empty = std::move(taken);
        }
        break;
      case Outcome::Unreadable:
      case Outcome::Newer:
        taken = {};
        found.setAside.push_back(
            setAside(path, outcome == Outcome::Newer ? SetAside::Why::Newer : SetAside::Why::Damaged));
        // A journal that stays where it was keeps its slot.
        if (found.setAside.back().failure.empty()) freeSlots.push_back(slot);
        break;
      case Outcome::Busy:
      case Outcome::Failed:
        break;
    }
  }
  std::optional<Taken> mine = left ? std::move(left) : std::move(empty);
  std::sort(freeSlots.begin(), freeSlots.end());
  for (std::size_t i = 0; !mine && i < freeSlots.size(); ++i) {
    Taken taken;
    const std::string path = slotPath(s.folder, freeSlots[i]);
    // Another copy starting at the same time may have taken it first.
    const Outcome outcome = take(path, taken);
    if (outcome == Outcome::Taken) {
      mine = std::move(taken);
    } else if (outcome != Outcome::Busy) {
      break;
    }
  }
  if (!mine) return found;
  s.db = std::move(mine->db);
  s.path = mine->path;
  s.mirrors = std::move(mine->mirrors);
  if (mine->holdsRows()) {
    found.left = std::move(mine->rows);
    found.values = mine->values;
  }
  s.valuesFound = std::move(mine->values);
  return found;
}

void Journal::begin(window::Ui& ui, const std::vector<window::Handle>& grids, bool keepLeft) {
  State& s = *state_;
  if (!s.db) {
    s.fail();
    return;
  }
  s.mirrors.resize(grids.size());
  s.insert = s.db->prepare("INSERT INTO grid_row (grid, key, cells) VALUES (?, ?, ?)");
  s.update = s.db->prepare("UPDATE grid_row SET cells = ? WHERE grid = ? AND key = ?");
  s.erase = s.db->prepare("DELETE FROM grid_row WHERE grid = ? AND key = ?");
  s.eraseGrid = s.db->prepare("DELETE FROM grid_row WHERE grid = ?");
  s.putValue = s.db->prepare("INSERT OR REPLACE INTO value (name, value) VALUES (?, ?)");
  s.eraseValue = s.db->prepare("DELETE FROM value WHERE name = ?");
  if (!s.insert || !s.update || !s.erase || !s.eraseGrid || !s.putValue || !s.eraseValue ||
      (!keepLeft &&
       (s.db->exec("DELETE FROM grid_row") != SQLITE_OK || s.db->exec("DELETE FROM value") != SQLITE_OK))) {
    s.fail();
    return;
  }
  if (keepLeft) s.valuesWritten = s.values = s.valuesFound;
  if (!keepLeft) {
    for (Mirror& mirror : s.mirrors) mirror = {};
  }
  for (std::size_t g = 0; g < grids.size(); ++g) {
    ui.watchGrid(grids[g], [state = state_, g = static_cast<int>(g)](window::GridChange change) {
      state->queue(g, std::move(change));
    });
  }
  s.started = true;
  if (!platform::startThread([state = state_] { state->writeLoop(); })) s.fail();
}

bool Journal::closeNormally(std::chrono::milliseconds bound) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!s.started) return !s.failed;
  s.closing = true;
  s.pending.clear();
  s.wake.notify_all();
  // A writer that failed sets closed too, having removed what it could.
  return s.wake.wait_for(lock, bound, [&s] { return s.closed; }) && !s.failed;
}

void Journal::keep(Values values) {
  const std::lock_guard lock(state_->mutex);
  state_->values = std::move(values);
}

std::string Journal::path() const { return state_->failed ? std::string() : state_->path; }

std::string defaultFolder() {
  const std::string data = platform::userDataFolder();
  return data.empty() ? std::string() : utf8Of(pathOf(data) / pathOf("harvester"));
}

}  // namespace journal
