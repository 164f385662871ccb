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

#include "platform/files.h"
#include "platform/threads.h"

namespace journal {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The layout of the database; a journal of a larger version is set aside.
constexpr int kVersion = 1;
// Copies of the program that may run at once, each with a journal of its own.
constexpr int kSlots = 16;
constexpr auto kBatchEvery = std::chrono::milliseconds(250);
// How long a grid emptied and refilled in batches may wait to be kept whole.
constexpr auto kRefillHold = std::chrono::seconds(10);
constexpr auto kCloseWait = std::chrono::seconds(3);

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
auto blob(int index, const std::string& value) {
  return [index, &value](sqlite3_stmt* s) {
    sqlite3_bind_blob(s, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  };
}

struct Op {
  int grid;
  window::GridChange change;
  Clock::time_point at;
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
  if (*version == "0") {
    if (db->exec("CREATE TABLE grid_row (grid INTEGER NOT NULL, key INTEGER NOT NULL, cells BLOB NOT NULL, "
                 "PRIMARY KEY (grid, key)) WITHOUT ROWID") != SQLITE_OK ||
        db->exec("PRAGMA user_version=" + std::to_string(kVersion)) != SQLITE_OK) {
      return Outcome::Failed;
    }
  } else if (db->text("PRAGMA quick_check") != "ok") {
    return Outcome::Unreadable;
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
  if (db->exec("COMMIT") != SQLITE_OK) return Outcome::Failed;
  if (db->text("PRAGMA journal_mode=WAL") != "wal") return Outcome::Failed;
  // Each commit reaches the disk before the next batch: a power cut loses at
  // most the batch being written.
  if (db->exec("PRAGMA synchronous=FULL") != SQLITE_OK) return Outcome::Failed;
  taken.db = std::move(db);
  taken.path = path;
  return Outcome::Taken;
}

// Moves a journal that cannot be restored out of the slot, whole.
std::string setAside(const std::string& path, const char* why) {
  const std::string aside =
      path.substr(0, path.size() - 3) + "-" + why + "-" + std::to_string(std::time(nullptr)) + ".db";
  std::error_code ignored;
  fs::rename(pathOf(path), pathOf(aside), ignored);
  fs::rename(pathOf(path + "-wal"), pathOf(aside + "-wal"), ignored);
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
    // What the journal holds is no longer the grids: it is not offered later.
    db.reset();
    if (!path.empty()) removeFiles(path);
    if (onFailure) onFailure();
  }

  void queue(int grid, window::GridChange change) {
    if (failed) return;
    const auto now = Clock::now();
    const std::lock_guard lock(mutex);
    if (!closing) pending.push_back({grid, std::move(change), now});
  }

  // How much of the queue may be kept now. A grid that was emptied and is
  // being refilled in batches (the de-duplication's rebuild) is kept once
  // the refill is over: kept halfway, a crash would restore a grid that lost
  // rows the user had. So a tail of nothing but appends to a grid just
  // emptied waits for the next other change, or kRefillHold.
  std::size_t ready(Clock::time_point now) const {
    for (std::size_t i = pending.size(); i-- > 0;) {
      const Op& op = pending[i];
      if (op.change.kind == window::GridChange::Kind::Appended) continue;
      if (op.change.kind != window::GridChange::Kind::Replaced || !op.change.rows.empty() ||
          now - op.at > kRefillHold) {
        return pending.size();
      }
      for (std::size_t j = i + 1; j < pending.size(); ++j)
        if (pending[j].grid != op.grid) return pending.size();
      return i;
    }
    return pending.size();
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

  bool write(const std::vector<Op>& batch) {
    if (db->exec("BEGIN") != SQLITE_OK) return false;
    for (const Op& op : batch) {
      if (!apply(op)) {
        db->exec("ROLLBACK");
        return false;
      }
    }
    if (db->exec("COMMIT") == SQLITE_OK) return true;
    db->exec("ROLLBACK");
    return false;
  }

  void writeLoop() {
    for (;;) {
      std::vector<Op> batch;
      {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, kBatchEvery, [this] { return closing; });
        if (closing) break;
        const std::size_t n = ready(Clock::now());
        batch.assign(std::make_move_iterator(pending.begin()),
                     std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(n)));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
      }
      mergeRefills(batch);
      if (!batch.empty() && !write(batch)) {
        fail();
        return;
      }
    }
    // The program's own close. Emptied first, so that a kill while the files
    // go leaves an empty journal rather than an old one.
    db->exec("DELETE FROM grid_row");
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
    switch (take(path, taken)) {
      case Outcome::Taken:
        if (taken.holdsRows() && !left) {
          left = std::move(taken);
        } else if (!taken.holdsRows() && !empty) {
          empty = std::move(taken);
        }
        break;
      case Outcome::Unreadable:
        taken = {};
        found.setAside.push_back({SetAside::Why::Damaged, setAside(path, "damaged")});
        freeSlots.push_back(slot);
        break;
      case Outcome::Newer:
        taken = {};
        found.setAside.push_back({SetAside::Why::Newer, setAside(path, "newer")});
        freeSlots.push_back(slot);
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
  if (mine->holdsRows()) found.left = std::move(mine->rows);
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
  if (!s.insert || !s.update || !s.erase || !s.eraseGrid ||
      (!keepLeft && s.db->exec("DELETE FROM grid_row") != SQLITE_OK)) {
    s.fail();
    return;
  }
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

void Journal::closeNormally() {
  State& s = *state_;
  if (!s.started || s.failed) return;
  std::unique_lock lock(s.mutex);
  s.closing = true;
  s.pending.clear();
  s.wake.notify_all();
  s.wake.wait_for(lock, kCloseWait, [&s] { return s.closed; });
}

std::string Journal::path() const { return state_->failed ? std::string() : state_->path; }

std::string defaultFolder() {
  const std::string data = platform::userDataFolder();
  return data.empty() ? std::string() : utf8Of(pathOf(data) / pathOf("harvester"));
}

}  // namespace journal
