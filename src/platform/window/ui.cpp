/*
 * Keeps the window layer's model: every window and control, with its state and grid rows, in one
 * map guarded by mutex_ and reachable from any thread. Each mutation goes through update, which
 * edits under the lock and tells the renderer after unlocking, only when the edit reports a
 * change. Grid edits also bump version counters and hand a GridChange to the grid's watchers while
 * the lock is still held. Events run copies of their handlers outside the lock, so handlers may
 * call back into Ui. The user methods are the shell's input path: each checks reachability,
 * applies the change, then fires; calls needing the toolkit reach the interface thread through
 * onInterfaceThread.
 */
#include "platform/window/ui.h"

#include <algorithm>
#include <future>
#include <utility>

namespace platform::window {

// Grid rows sit beside the state rather than inside it. timerGeneration identifies the current
// schedule of a timer's ticks.
struct Ui::Control {
  ControlState state;
  std::vector<std::vector<std::string>> rows;  // grids
  std::uint64_t timerGeneration = 0;
};

Ui::Ui(Loop& loop, Renderer& renderer) : loop_(loop), renderer_(renderer) {
  // Registers a pump for the constructing thread that forwards to the loop's processEventsUntil;
  // the destructor clears it with an empty thread id and no function.
  installEventPump(std::this_thread::get_id(), [&loop](const std::function<bool()>& done, SteadyTime deadline) {
    loop.processEventsUntil(done, deadline);
  });
}

Ui::~Ui() { installEventPump({}, nullptr); }

// Plain lookup without locking: callers hold mutex_ first. An unknown or destroyed handle yields
// null.
Ui::Control* Ui::get(Handle handle) {
  const auto found = controls_.find(handle);
  return found == controls_.end() ? nullptr : found->second.get();
}

const Ui::Control* Ui::get(Handle handle) const {
  const auto found = controls_.find(handle);
  return found == controls_.end() ? nullptr : found->second.get();
}

// Mutators call this only after releasing mutex_.
void Ui::notify(Handle handle) { renderer_.changed(handle); }

// The caller holds mutex_. The change is built only when the grid has watchers. Each watcher but
// the last gets a copy and the last gets it moved, so a single watcher costs no copy.
void Ui::tell(Handle grid, const std::function<GridChange()>& change) {
  const auto found = gridWatchers_.find(grid);
  if (found == gridWatchers_.end()) return;
  GridChange told = change();
  const std::vector<GridWatcher>& watchers = found->second;
  for (std::size_t i = 0; i + 1 < watchers.size(); ++i) watchers[i](told);
  watchers.back()(std::move(told));
}

// change edits the control under the lock and returns whether anything changed; a missing handle
// or a false return sends no notice.
template <typename Change>
void Ui::update(Handle handle, Change change) {
  {
    const std::lock_guard lock(mutex_);
    Control* control = get(handle);
    if (!control || !change(*control)) return;
  }
  notify(handle);
}

// A window is its own window: state.window holds its handle, which is how destroy and controls
// group it with its contents. It starts hidden, and zOrder comes from the shared counter, so later
// creations stack higher.
Handle Ui::createWindow(const std::string& name, const Rect& rect, const std::string& caption, Handle owner) {
  Handle handle;
  {
    const std::lock_guard lock(mutex_);
    handle = nextHandle_++;
    auto control = std::make_unique<Control>();
    control->state.kind = Kind::Window;
    control->state.window = handle;
    control->state.name = name;
    control->state.rect = rect;
    control->state.text = caption;
    control->state.owner = owner;
    control->state.visible = false;
    control->state.zOrder = nextZ_++;
    controls_.emplace(handle, std::move(control));
  }
  notify(handle);
  return handle;
}

// An unknown parent returns 0 without using up a handle. The control joins its holder's window, so
// a control inside a group box still belongs to the top window.
Handle Ui::add(Kind kind, Handle parent, const std::string& name, const Rect& rect, const std::string& text) {
  Handle handle;
  {
    const std::lock_guard lock(mutex_);
    const Control* holder = get(parent);
    if (!holder) return 0;
    handle = nextHandle_++;
    auto control = std::make_unique<Control>();
    control->state.kind = kind;
    control->state.parent = parent;
    control->state.window = holder->state.window;
    control->state.name = name;
    control->state.rect = rect;
    control->state.text = text;
    control->state.zOrder = nextZ_++;
    controls_.emplace(handle, std::move(control));
  }
  notify(handle);
  return handle;
}

void Ui::destroy(Handle window) {
  if (!exists(window)) return;
  // Windows it owns go first, as the window system takes them with it.
  std::vector<Handle> owned;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [handle, control] : controls_) {
      if (control->state.kind == Kind::Window && control->state.owner == window) owned.push_back(handle);
    }
  }
  for (const Handle w : owned) destroy(w);
  // WillDestroy fires before anything is erased, so its handlers still find the window and its
  // controls.
  fire(window, Event::WillDestroy);
  {
    const std::lock_guard lock(mutex_);
    // Removes the window itself and every control in it, since all carry its handle as
    // state.window. Handlers and grid watchers of the removed handles go with them, and the
    // renderer is then told about the window.
    std::erase_if(controls_, [window](const auto& entry) { return entry.second->state.window == window; });
    std::erase_if(handlers_, [this](const auto& entry) { return !controls_.contains(entry.first.first); });
    std::erase_if(gridWatchers_, [this](const auto& entry) { return !controls_.contains(entry.first); });
  }
  notify(window);
}

bool Ui::exists(Handle handle) const {
  const std::lock_guard lock(mutex_);
  return get(handle) != nullptr;
}

// Map order makes the lowest handle win when names repeat; 0 when none matches.
Handle Ui::find(Handle window, const std::string& name) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [handle, control] : controls_) {
    if (control->state.window == window && control->state.name == name) return handle;
  }
  return 0;
}

std::vector<Handle> Ui::controls(Handle window) const {
  const std::lock_guard lock(mutex_);
  std::vector<Handle> handles;
  for (const auto& [handle, control] : controls_) {
    if (control->state.window == window && handle != window) handles.push_back(handle);
  }
  return handles;
}

// A missing handle yields a default ControlState; kind likewise answers Label for one.
ControlState Ui::state(Handle handle) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(handle);
  return control ? control->state : ControlState{};
}

Kind Ui::kind(Handle handle) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(handle);
  return control ? control->state.kind : Kind::Label;
}

Rect Ui::rect(Handle handle) const { return state(handle).rect; }

void Ui::setRect(Handle handle, const Rect& rect) {
  editRect(handle, [&rect](Rect& r) { r = rect; });
}

void Ui::editRect(Handle handle, const std::function<void(Rect& rect)>& change) {
  bool moved = false;
  // moved is decided under the lock but fired afterwards. It is set only for windows whose x or y
  // changed and that have a Moved handler, so a size change alone fires nothing. Off the interface
  // thread the event is posted without waiting.
  update(handle, [&change, &moved, this](Control& control) {
    const Rect old = control.state.rect;
    change(control.state.rect);
    const Rect& now = control.state.rect;
    moved = control.state.kind == Kind::Window && (old.x != now.x || old.y != now.y) &&
            handlers_.contains({control.state.window, Event::Moved});
    return old != now;
  });
  if (moved) onInterfaceThread([this, handle] { fire(handle, Event::Moved); }, false);
}

void Ui::move(Handle handle, int x, int y) {
  editRect(handle, [x, y](Rect& r) {
    r.x = x;
    r.y = y;
  });
}

void Ui::setLook(Handle handle, Look look) {
  update(handle, [look](Control& control) { return std::exchange(control.state.look, look) != look; });
}

bool Ui::visible(Handle handle) const { return state(handle).visible; }

void Ui::setVisible(Handle handle, bool visible) {
  update(handle, [visible](Control& control) { return std::exchange(control.state.visible, visible) != visible; });
}

void Ui::raise(Handle handle) {
  // Always notifies, even for a control already on top, taking the next number from the counter
  // shared with creation.
  update(handle, [this](Control& control) {
    control.state.zOrder = nextZ_++;
    return true;
  });
}

std::string Ui::text(Handle handle) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(handle);
  if (!control) return {};
  // For a combo box the text is its selected entry. It is empty when nothing is selected or the
  // index is out of range; the combo's own text field is ignored.
  if (control->state.kind == Kind::ComboBox) {
    const int s = control->state.selected;
    return s >= 0 && s < static_cast<int>(control->state.entries.size())
               ? control->state.entries[static_cast<std::size_t>(s)]
               : std::string();
  }
  return control->state.text;
}

void Ui::setText(Handle handle, const std::string& text) {
  update(handle, [&text](Control& control) {
    if (control.state.text == text) return false;
    control.state.text = text;
    return true;
  });
}

bool Ui::enabled(Handle handle) const {
  const std::lock_guard lock(mutex_);
  // False as soon as the control or any holder up its parent chain is disabled; a handle that does
  // not exist is false as well.
  for (const Control* control = get(handle); control; control = get(control->state.parent)) {
    if (!control->state.enabled) return false;
  }
  return get(handle) != nullptr;
}

void Ui::setEnabled(Handle handle, bool enabled) {
  std::vector<Handle> touched;
  {
    const std::lock_guard lock(mutex_);
    Control* control = get(handle);
    if (!control || control->state.enabled == enabled) return;
    control->state.enabled = enabled;
    // What a group box holds is redrawn with it.
    touched.push_back(handle);
    // Only direct children are notified, not controls nested deeper.
    for (const auto& [h, c] : controls_) {
      if (c->state.parent == handle) touched.push_back(h);
    }
  }
  for (const Handle h : touched) notify(h);
}

bool Ui::checked(Handle handle) const { return state(handle).checked; }

void Ui::setChecked(Handle handle, bool checked) {
  update(handle, [checked](Control& control) { return std::exchange(control.state.checked, checked) != checked; });
}

void Ui::addEntry(Handle combo, const std::string& entry) {
  update(combo, [&entry](Control& control) {
    control.state.entries.push_back(entry);
    return true;
  });
}

void Ui::clearEntries(Handle combo) {
  update(combo, [](Control& control) {
    control.state.entries.clear();
    // Clearing the entries also clears the selection.
    control.state.selected = -1;
    return true;
  });
}

int Ui::entryCount(Handle combo) const { return static_cast<int>(state(combo).entries.size()); }

int Ui::selected(Handle combo) const { return state(combo).selected; }

void Ui::select(Handle combo, int index) {
  update(combo, [index](Control& control) {
    // Any out-of-range index, including -1, clears the selection, and the renderer is notified
    // even when nothing changed.
    const bool valid = index >= 0 && index < static_cast<int>(control.state.entries.size());
    control.state.selected = valid ? index : -1;
    return true;
  });
}

void Ui::setColumns(Handle grid, const std::vector<Column>& columns) {
  update(grid, [&columns](Control& control) {
    // Existing rows keep their cell counts here; only later row edits resize them to the new
    // column count.
    control.state.columns = columns;
    ++control.state.version;
    return true;
  });
}

int Ui::columnCount(Handle grid) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(grid);
  return control ? static_cast<int>(control->state.columns.size()) : 0;
}

std::string Ui::columnTitle(Handle grid, int column) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(grid);
  if (!control || column < 0 || column >= static_cast<int>(control->state.columns.size())) return {};
  return control->state.columns[static_cast<std::size_t>(column)].title;
}

int Ui::appendRow(Handle grid) {
  return appendRowWith(grid, [](int) { return std::vector<std::string>(); });
}

// cells receives the row count the grid will have, so the first row appended to an empty grid is
// told 1. Its result is padded or cut to the column count: with three columns {"a"} becomes {"a",
// "", ""}. Returns the new row's index, or -1 when the grid is unknown.
int Ui::appendRowWith(Handle grid, const std::function<std::vector<std::string>(int rowCount)>& cells) {
  int index = -1;
  update(grid, [&](Control& control) {
    std::vector<std::string> row = cells(static_cast<int>(control.rows.size()) + 1);
    row.resize(control.state.columns.size());
    control.rows.push_back(std::move(row));
    ++control.state.version;
    index = static_cast<int>(control.rows.size()) - 1;
    tell(grid, [&] { return GridChange{GridChange::Kind::Appended, index, {control.rows.back()}}; });
    return true;
  });
  return index;
}

int Ui::rowCount(Handle grid) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(grid);
  return control ? static_cast<int>(control->rows.size()) : 0;
}

std::uint64_t Ui::gridVersion(Handle grid) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(grid);
  return control ? control->state.version : 0;
}

void Ui::setCell(Handle grid, int row, int column, const std::string& text) { setCells(grid, row, column, {text}); }

void Ui::setCells(Handle grid, int row, int firstColumn, const std::vector<std::string>& texts) {
  update(grid, [&](Control& control) {
    // An out-of-range row or a negative column changes nothing, and texts reaching past the row's
    // end are dropped. The version still bumps and watchers still hear the row when texts is
    // empty.
    if (row < 0 || row >= static_cast<int>(control.rows.size()) || firstColumn < 0) return false;
    auto& cells = control.rows[static_cast<std::size_t>(row)];
    for (std::size_t i = 0; i < texts.size() && firstColumn + i < cells.size(); ++i) {
      cells[static_cast<std::size_t>(firstColumn) + i] = texts[i];
    }
    ++control.state.version;
    tell(grid, [&] { return GridChange{GridChange::Kind::Changed, row, {cells}}; });
    return true;
  });
}

std::string Ui::cell(Handle grid, int row, int column) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(grid);
  if (!control || row < 0 || row >= static_cast<int>(control->rows.size())) return {};
  const auto& cells = control->rows[static_cast<std::size_t>(row)];
  if (column < 0 || column >= static_cast<int>(cells.size())) return {};
  return cells[static_cast<std::size_t>(column)];
}

std::vector<std::string> Ui::row(Handle grid, int row) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(grid);
  if (!control || row < 0 || row >= static_cast<int>(control->rows.size())) return {};
  return control->rows[static_cast<std::size_t>(row)];
}

std::vector<std::vector<std::string>> Ui::rows(Handle grid) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(grid);
  return control ? control->rows : std::vector<std::vector<std::string>>();
}

// Each new row is padded or cut to the column count. Watchers get one Appended change that starts
// at the first new index and holds every new row.
void Ui::appendRows(Handle grid, std::vector<std::vector<std::string>> rows) {
  update(grid, [&, this](Control& control) {
    const std::size_t first = control.rows.size();
    for (auto& cells : rows) {
      cells.resize(control.state.columns.size());
      control.rows.push_back(std::move(cells));
    }
    ++control.state.version;
    tell(grid, [&] {
      const auto begin = control.rows.begin() + static_cast<std::ptrdiff_t>(first);
      return GridChange{GridChange::Kind::Appended, static_cast<int>(first), {begin, control.rows.end()}};
    });
    return true;
  });
}

// Compare-and-write: cells are written only while the guard column still holds guardText, so a
// writer with a stale view leaves the row alone. Returns whether it wrote. A negative firstColumn
// writes no cell yet still returns true.
bool Ui::setCellsWhere(Handle grid, int row, int guardColumn, const std::string& guardText, int firstColumn,
                       const std::vector<std::string>& texts) {
  bool wrote = false;
  update(grid, [&](Control& control) {
    if (row < 0 || row >= static_cast<int>(control.rows.size())) return false;
    auto& cells = control.rows[static_cast<std::size_t>(row)];
    if (guardColumn < 0 || guardColumn >= static_cast<int>(cells.size()) ||
        cells[static_cast<std::size_t>(guardColumn)] != guardText) {
      return false;
    }
    for (std::size_t i = 0; i < texts.size() && firstColumn >= 0 && firstColumn + i < cells.size(); ++i) {
      cells[static_cast<std::size_t>(firstColumn) + i] = texts[i];
    }
    ++control.state.version;
    tell(grid, [&] { return GridChange{GridChange::Kind::Changed, row, {cells}}; });
    wrote = true;
    return true;
  });
  return wrote;
}

void Ui::deleteRow(Handle grid, int row) {
  update(grid, [grid, row, this](Control& control) {
    if (row < 0 || row >= static_cast<int>(control.rows.size())) return false;
    // The selection follows its row: deleting row 2 while row 5 is selected leaves row 4 selected,
    // and deleting the selected row clears it. structureVersion also changes, since row positions
    // shift.
    control.rows.erase(control.rows.begin() + row);
    if (control.state.selected == row) control.state.selected = -1;
    if (control.state.selected > row) --control.state.selected;
    ++control.state.version;
    ++control.state.structureVersion;
    tell(grid, [row] { return GridChange{GridChange::Kind::Deleted, row, {}}; });
    return true;
  });
}

// Only watchers hear this: no version changes and the renderer gets no notice.
void Ui::markRefill(Handle grid, bool begins) {
  const std::lock_guard lock(mutex_);
  tell(grid, [begins] {
    return GridChange{begins ? GridChange::Kind::RefillBegins : GridChange::Kind::RefillEnds, 0, {}};
  });
}

void Ui::clearRows(Handle grid) {
  editRows(grid, [](std::vector<std::vector<std::string>>& rows) { rows.clear(); });
}

// change may reshape rows freely. Afterwards every row is brought to the column count and a
// selection past the end is cleared. Watchers receive the whole table as one Replaced change.
void Ui::editRows(Handle grid, const std::function<void(std::vector<std::vector<std::string>>& rows)>& change) {
  update(grid, [&change, grid, this](Control& control) {
    change(control.rows);
    const std::size_t columns = control.state.columns.size();
    for (auto& cells : control.rows) cells.resize(columns);
    if (control.state.selected >= static_cast<int>(control.rows.size())) control.state.selected = -1;
    ++control.state.version;
    ++control.state.structureVersion;
    tell(grid, [&control] { return GridChange{GridChange::Kind::Replaced, 0, control.rows}; });
    return true;
  });
}

void Ui::watchGrid(Handle grid, GridWatcher watcher) {
  const std::lock_guard lock(mutex_);
  gridWatchers_[grid].push_back(std::move(watcher));
}

int Ui::selectedRow(Handle grid) const { return state(grid).selected; }

void Ui::selectRow(Handle grid, int row) {
  update(grid, [row](Control& control) {
    control.state.selected = row >= 0 && row < static_cast<int>(control.rows.size()) ? row : -1;
    return true;
  });
}

// Texts of parts that remain are kept; surplus ones are cut and new parts start empty.
void Ui::setParts(Handle bar, const std::vector<int>& widths) {
  update(bar, [&widths](Control& control) {
    control.state.partWidths = widths;
    control.state.partTexts.resize(widths.size());
    return true;
  });
}

void Ui::setProgress(Handle window, const Progress& progress) {
  update(window, [&progress](Control& control) {
    if (control.state.progress == progress) return false;
    control.state.progress = progress;
    return true;
  });
}

void Ui::setPartText(Handle bar, int part, const std::string& text) {
  update(bar, [part, &text](Control& control) {
    // An out-of-range part or an unchanged text sends no notice.
    if (part < 0 || part >= static_cast<int>(control.state.partTexts.size())) return false;
    std::string& shown = control.state.partTexts[static_cast<std::size_t>(part)];
    if (shown == text) return false;
    shown = text;
    return true;
  });
}

void Ui::setPartTexts(Handle bar, const std::function<std::vector<std::string>()>& texts) {
  // texts is called under the lock. Given texts beyond the bar's parts are ignored, and parts
  // beyond the given texts keep theirs. The renderer hears only when some text differs.
  update(bar, [&texts](Control& control) {
    bool changed = false;
    const std::vector<std::string> given = texts();
    std::vector<std::string>& shown = control.state.partTexts;
    for (std::size_t part = 0; part < given.size() && part < shown.size(); ++part) {
      if (shown[part] == given[part]) continue;
      shown[part] = given[part];
      changed = true;
    }
    return changed;
  });
}

std::string Ui::partText(Handle bar, int part) const {
  const std::lock_guard lock(mutex_);
  const Control* control = get(bar);
  if (!control || part < 0 || part >= static_cast<int>(control->state.partTexts.size())) return {};
  return control->state.partTexts[static_cast<std::size_t>(part)];
}

// Every call starts a new generation, which retires ticks already scheduled. After setPeriod(t,
// 500) then setPeriod(t, 200), the pending 500 ms tick sees a stale generation and stops. A period
// of 0 or less stops ticking.
void Ui::setPeriod(Handle timer, int periodMs) {
  std::uint64_t generation;
  {
    const std::lock_guard lock(mutex_);
    Control* control = get(timer);
    if (!control) return;
    control->state.period = std::max(periodMs, 0);
    generation = ++control->timerGeneration;
  }
  if (periodMs > 0) scheduleTick(timer, generation, periodMs);
}

int Ui::period(Handle timer) const { return state(timer).period; }

void Ui::scheduleTick(Handle timer, std::uint64_t generation, int periodMs) {
  // The check runs under the lock, but rescheduling and firing come after it, so Tick handlers may
  // call into Ui. Rescheduling first means a handler that changes or stops the period retires the
  // tick just queued.
  loop_.postAt(loop_.now() + periodMs, [this, timer, generation, periodMs] {
    {
      const std::lock_guard lock(mutex_);
      const Control* control = get(timer);
      if (!control || control->timerGeneration != generation || control->state.period == 0) return;
    }
    // The next tick is due a period after this one, however long it runs.
    scheduleTick(timer, generation, periodMs);
    fire(timer, Event::Tick);
  });
}

void Ui::on(Handle handle, Event event, std::function<void()> handler) {
  const std::lock_guard lock(mutex_);
  // Handlers only accumulate; they go away only when destroy removes their control.
  handlers_[{handle, event}].push_back(std::move(handler));
}

// Copies the handlers under the lock and runs them after it, so a handler may change controls or
// add handlers; handlers added meanwhile run from the next fire on.
void Ui::fire(Handle handle, Event event) {
  std::vector<std::function<void()>> handlers;
  {
    const std::lock_guard lock(mutex_);
    const auto found = handlers_.find({handle, event});
    if (found == handlers_.end()) return;
    handlers = found->second;
  }
  for (const auto& handler : handlers) handler();
}

// Reachable means every control up the parent chain is visible, its window exists and shows, and
// enabled holds for the control.
bool Ui::userCanReach(Handle handle) const {
  const std::lock_guard lock(mutex_);
  for (const Control* control = get(handle); control; control = get(control->state.parent)) {
    if (!control->state.visible) return false;
  }
  const Control* window = get(state(handle).window);
  return get(handle) != nullptr && window && window->state.visible && enabled(handle);
}

void Ui::userClick(Handle handle) {
  if (!userCanReach(handle)) return;
  // A check box flips before Click fires, so handlers read its new state.
  if (state(handle).kind == Kind::CheckBox) setChecked(handle, !checked(handle));
  fire(handle, Event::Click);
}

void Ui::userType(Handle edit, const std::string& text) {
  if (!userCanReach(edit)) return;
  setText(edit, text);
  fire(edit, Event::TextChanged);
}

void Ui::userFocusLost(Handle edit) {
  if (!userCanReach(edit)) return;
  fire(edit, Event::FocusLost);
}

void Ui::userSelect(Handle combo, int index) {
  if (!userCanReach(combo)) return;
  select(combo, index);
  fire(combo, Event::Selected);
}

// No reachability check here. When any CloseAsked handler exists, the handlers decide what
// happens; without one the window is destroyed.
void Ui::userClose(Handle window) {
  bool asks = false;
  {
    const std::lock_guard lock(mutex_);
    asks = handlers_.contains({window, Event::CloseAsked});
  }
  if (asks) {
    fire(window, Event::CloseAsked);
  } else {
    destroy(window);
  }
}

void Ui::userPress(Handle handle) {
  if (!userCanReach(handle)) return;
  fire(handle, Event::LeftPress);
}

void Ui::userSelectRow(Handle grid, int row) {
  if (!userCanReach(grid)) return;
  selectRow(grid, row);
}

void Ui::userDoubleClick(Handle grid) {
  if (!userCanReach(grid)) return;
  fire(grid, Event::DoubleClick);
}

void Ui::userRightClick(Handle grid) {
  if (!userCanReach(grid)) return;
  fire(grid, Event::RightClick);
}

// Records a move the user already made on screen: x and y change without a notice to the renderer,
// then Moved fires.
void Ui::userMoved(Handle window, int x, int y) {
  {
    const std::lock_guard lock(mutex_);
    Control* control = get(window);
    if (!control) return;
    control->state.rect.x = x;
    control->state.rect.y = y;
  }
  fire(window, Event::Moved);
}

// On the interface thread call runs at once, whatever wait says. From another thread it is posted.
// With wait, the caller blocks on the promise until call has run, which keeps call and done alive
// for the posted lambda that holds them by reference.
void Ui::onInterfaceThread(std::function<void()> call, bool wait) {
  if (loop_.isInterfaceThread()) {
    call();
    return;
  }
  if (!wait) {
    loop_.post(std::move(call));
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  loop_.post([&call, &done] {
    call();
    done.set_value();
  });
  finished.wait();
}

Answer Ui::message(Handle owner, const std::string& text, const std::string& title, MessageKind kind) {
  Answer answer = kind == MessageKind::Question ? Answer::No : Answer::Ok;
  // The dialog runs on the interface thread while the calling thread waits for the answer.
  onInterfaceThread([&] { answer = renderer_.message(owner, text, title, kind); }, true);
  return answer;
}

std::optional<SaveChoice> Ui::saveFile(Handle owner, const SaveDialog& dialog) {
  std::optional<SaveChoice> choice;
  onInterfaceThread([&] { choice = renderer_.saveFile(owner, dialog); }, true);
  return choice;
}

void Ui::processPendingEvents() {
  // Does nothing when called off the interface thread.
  if (loop_.isInterfaceThread()) loop_.processPendingEvents();
}

// Shows the window, then lets the renderer run its modal loop until the window is hidden or
// destroyed; the renderer is called directly, on the caller's thread.
void Ui::runModal(Handle window) {
  setVisible(window, true);
  renderer_.runModal(window, [this, window] { return !exists(window) || !visible(window); });
}

void Ui::beginSystemMove(Handle window) {
  // Like the three calls after it, this is posted without waiting when called off the interface
  // thread, so the caller does not learn when it took effect.
  onInterfaceThread([this, window] { renderer_.beginSystemMove(window); }, false);
}

void Ui::minimize(Handle window) {
  onInterfaceThread([this, window] { renderer_.minimize(window); }, false);
}

void Ui::alert(Handle window) {
  onInterfaceThread([this, window] { renderer_.alert(window); }, false);
}

void Ui::openUrl(const std::string& url) {
  onInterfaceThread([this, url] { renderer_.openUrl(url); }, false);
}

}  // namespace platform::window
