#pragma once
// The journal: a copy on disk of the grids it watches, kept while the program
// runs, so that a harvest cut short (a crash, a kill, a power cut, the end of
// the session) can be restored at the next start. Each running copy of the
// program keeps its own SQLite database in WAL mode in the user's data
// folder, locked for as long as it runs: a journal nobody holds belongs to a
// copy that ended without its own close.
//
// The journal watches the grids through the window layer, as a renderer
// does; nothing that writes a grid knows of it. The watchers only queue what
// changed, and one writer thread of the journal's own commits the queue in
// batches, so no thread that changes a grid ever waits for the disk. Every
// commit is a state the grids stood in, reached within a second.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/ui.h"

namespace journal {

namespace window = platform::window;
using Rows = std::vector<std::vector<std::string>>;
// Named values kept beside the grids: what the harvest runs with.
using Values = std::map<std::string, std::string>;

// A journal found at start-up that cannot be restored, moved out of the way
// whole so that nothing of it is loaded.
struct SetAside {
  enum class Why { Damaged, Newer };  // unreadable; written by a newer program
  Why why = Why::Damaged;
  std::string path;     // where it lies now (UTF-8)
  std::string failure;  // why it could not be moved and lies where it was (GBK); empty when moved
};

struct Found {
  std::vector<SetAside> setAside;
  // What a copy that ended without its own close left: the rows of each
  // grid, in the order begin() names the grids; empty when nothing was left.
  std::vector<Rows> left;
  // The values it kept with them; none in a journal of the first layout.
  Values values;
};

class Journal {
 public:
  // folder holds the journals of every copy (UTF-8); onFailure runs once, on
  // any thread, when the journal cannot be kept (the harvest goes on in
  // memory).
  Journal(std::string folder, std::function<void()> onFailure);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  // At start-up, before the grids change: takes a journal of this copy's
  // own, the one an unclosed copy left if there is one. Blocks on the disk.
  Found open();
  // Keeps what open() found left (the grids hold it again) or discards it,
  // then watches the grids and starts the writer. Interface thread.
  void begin(window::Ui& ui, const std::vector<window::Handle>& grids, bool keepLeft);
  // The values to keep from now on, written with the next batch. Any thread.
  void keep(Values values);
  // The program's own close: the journal is emptied and its files removed, so
  // that the next start offers nothing. Waits for the writer up to bound;
  // false when the journal failed at any time, or its writer is still busy
  // when the bound passes (its files then stay, for the next start to offer).
  bool closeNormally(std::chrono::milliseconds bound = kCloseBound);
  static constexpr std::chrono::milliseconds kCloseBound{15'000};
  // This copy's database; empty while none is kept.
  std::string path() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The folder for the program's journals in the user's data folder; empty
// when the system names none.
std::string defaultFolder();

}  // namespace journal
