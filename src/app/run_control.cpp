#include "app/run_control.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "app/settings.h"
#include "platform/codepage.h"
#include "platform/threads.h"

namespace app {

RunControl::RunControl(window::Ui& ui, RunState& state, CompanyTable& companies, TaskTable& tasks, StatusBar& status,
                       RunControls controls, SiteCheck siteCheck)
    : ui_(ui),
      state_(state),
      companies_(companies),
      tasks_(tasks),
      status_(status),
      controls_(std::move(controls)),
      distributor_([this](std::function<void()> body) { return startCounted(std::move(body)); }),
      pace_(state),
      siteCheck_(std::move(siteCheck)) {
  ui.on(controls_.按钮_停止, window::Event::Click, [this] { stopRun(); });
}

RunPtr RunControl::beginCompanyRun(int row, Task task, bool clearGrid, const Run* after) {
  const std::lock_guard lock(mutex_);
  if (gridsBusy_ || insideWait() || (after && after->userStopsAtBegin != userStops_)) return nullptr;
  if (!state_.Idle.exchange(false)) return nullptr;
  state_.Finished = false;
  current_ = std::make_shared<Run>(Run::Kind::Company, ++lastNumber_, row, std::move(task), userStops_);
  state_.CurrentTask.set(current_->task);
  // The first page asks alone, under the site's Retry-After and outage.
  pace_.begin();
  if (clearGrid) companies_.clearRows();
  disableStartControls(true);
  state_.CurrentTaskRow = row;
  tasks_.setCell(row, TaskTable::Status, "进行"_gbk);
  state_.RunStartMs = ui_.now();
  ui_.setPeriod(controls_.时钟1, 100);
  return current_;
}

RunPtr RunControl::beginContactRun(const std::function<bool()>& prepare) {
  if (!takeGrids()) return nullptr;
  bool begin = false;
  try {
    begin = prepare();
  } catch (...) {
    releaseGrids();
    throw;
  }
  disableStartControls(false);
  const std::lock_guard lock(mutex_);
  gridsBusy_ = false;
  gridsOwner_ = {};
  gridsFree_.notify_all();
  if (!begin) return nullptr;
  current_ = std::make_shared<Run>(Run::Kind::Contact, ++lastNumber_, state_.CurrentTaskRow, Task{}, userStops_);
  state_.RunStartMs = ui_.now();
  ui_.setPeriod(controls_.时钟1, 1000);
  for (const window::Handle button : controls_.contactRunButtons) ui_.setEnabled(button, false);
  state_.Idle = false;
  state_.Finished = false;
  return current_;
}

RunPtr RunControl::current() const {
  const std::lock_guard lock(mutex_);
  return current_;
}

bool RunControl::isCurrent(const Run& run) const {
  const std::lock_guard lock(mutex_);
  return current_.get() == &run;
}

std::shared_ptr<std::atomic<bool>> RunControl::beginProbe() {
  const std::lock_guard lock(mutex_);
  if (gridsBusy_ || probe_ || insideWait() || !state_.Idle) return nullptr;
  probe_ = std::make_shared<std::atomic<bool>>(false);
  pace_.begin();
  return probe_;
}

void RunControl::endProbe() {
  const std::lock_guard lock(mutex_);
  probe_.reset();
  // A queue may have moved on meanwhile, on a thread of its own.
  if (state_.Idle) pace_.stop();
}

RunControl::InterfaceWait::InterfaceWait(RunControl& runs)
    : runs_(runs), counted_(runs.ui_.loop().isInterfaceThread()) {
  if (counted_) ++runs_.interfaceWaits_;
}

RunControl::InterfaceWait::~InterfaceWait() {
  if (counted_) --runs_.interfaceWaits_;
}

bool RunControl::insideWait() const { return interfaceWaits_ > 0 && ui_.loop().isInterfaceThread(); }

bool RunControl::awaitSite(const std::atomic<bool>& stopped) {
  constexpr auto kLook = std::chrono::milliseconds(100);
  for (;;) {
    if (stopped) return false;
    const auto now = std::chrono::steady_clock::now();
    const auto due = pace_.nextAsk(Pace::Host::Search);
    if (due <= now) {
      // An outage's ask: the host's check first, which ends the outage when
      // it answers, whatever the page this wait is for.
      if (pace_.down(Pace::Host::Search)) checkSite(Pace::Host::Search, stopped);
      return !stopped;
    }
    status_.refreshStatus();
    const auto until = std::min(due, now + kLook);
    if (ui_.loop().isInterfaceThread()) {
      ui_.loop().processEventsUntil([&stopped] { return stopped.load(); }, until);
    } else {
      std::this_thread::sleep_until(until);
    }
  }
}

bool RunControl::pauseUnlessStopped(int ms, const std::atomic<bool>& stopped) {
  constexpr int kLookMs = 100;
  for (int left = ms; left > 0; left -= kLookMs) {
    if (stopped) return false;
    ui_.pause(std::min(left, kLookMs));
  }
  return !stopped;
}

bool RunControl::stoppedSince(const Run& run) const { return run.userStopsAtBegin != userStops_; }

// Counts a write from its construction to its end, however it ends: a
// throw from the write must not leave the grids held for ever.
class RunControl::Writing {
 public:
  explicit Writing(RunControl& runs) : runs_(runs) { ++runs_.writing_; }  // mutex_ held
  ~Writing() {
    const std::lock_guard lock(runs_.mutex_);
    if (--runs_.writing_ == 0) runs_.writingEnded_.notify_all();
  }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;

 private:
  RunControl& runs_;
};

bool RunControl::writeUnlessStopped(const Run& run, const std::function<void()>& write) {
  std::optional<Writing> writing;
  {
    // The stop sets run.stopped under the same lock.
    const std::lock_guard lock(mutex_);
    if (run.stopped || gridsBusy_) return false;
    writing.emplace(*this);
  }
  write();
  return true;
}

void RunControl::readAtRest(const std::function<void()>& read) {
  std::optional<Writing> reading;
  {
    std::unique_lock lock(mutex_);
    // Inside the rebuild of this thread's own the grids stand as it left them.
    if (gridsBusy_ && gridsOwner_ != std::this_thread::get_id()) {
      if (ui_.loop().isInterfaceThread()) {
        lock.unlock();
        ui_.loop().processEventsUntil(
            [this] {
              const std::lock_guard held(mutex_);
              return !gridsBusy_;
            },
            platform::SteadyTime::max());
        lock.lock();
      }
      gridsFree_.wait(lock, [this] { return !gridsBusy_; });
    }
    reading.emplace(*this);
  }
  read();
}

bool RunControl::checkSite(Pace::Host host, const std::atomic<bool>& cancel) {
  if (!siteCheck_ || cancel) return true;
  const SiteAnswer answer = siteCheck_(host, pace_.knownPage(host), cancel);
  if (cancel) return true;
  pace_.answer(answer.report, answer.kind, answer.address, host, Pace::Asked::Site);
  return !net::hostTrouble(answer.report, answer.kind);
}

bool RunControl::outageBehind(const std::atomic<bool>& stopped) {
  if (pace_.down(Pace::Host::Search)) return true;
  if (checkSite(Pace::Host::Search, stopped) || stopped) return false;
  pace_.holdHost(Pace::Host::Search);
  return true;
}

void RunControl::stopRun() {
  const std::lock_guard lock(mutex_);
  ++userStops_;
  if (probe_) *probe_ = true;
  stopCurrent();
}

void RunControl::stopRun(const Run& run) {
  // Held throughout, so that no run begins between the test and the stop.
  const std::lock_guard lock(mutex_);
  if (current_.get() == &run) stopCurrent();
}

void RunControl::stopCurrent() {
  // A run that ended already has its row's status ("完成", "0条", "失败"),
  // and the next task's row is not its.
  if (current_ && !current_->stopped.exchange(true)) {
    const int row = current_->kind == Run::Kind::Company ? current_->taskRow : state_.CurrentTaskRow.load();
    if (tasks_.cellText(row, TaskTable::Status) == "进行"_gbk) tasks_.setCell(row, TaskTable::Status, "停止"_gbk);
  }
  state_.Idle = true;
  pace_.stop();
  distributor_.requestStop();
  ui_.setPeriod(controls_.时钟1, 0);
  disableStartControls(false);
  // Refreshed once Idle is set, so that the status bar shows the stop.
  platform::runOnNewThread([this] { status_.refreshStatus(); });
}

void RunControl::disableStartControls(bool disable) {
  for (const window::Handle control : controls_.startControls) ui_.setEnabled(control, !disable);
}

int RunControl::workerCount() const { return truncated(numberOf(ui_.text(controls_.编辑框_线程))); }

void RunControl::distributeWork(ItemRoutine routine, int itemCount, int threadCount) {
  distributor_.distributeWork(std::move(routine), itemCount, threadCount);
}

void RunControl::runItems(const RunPtr& run, std::vector<int> items, int threadCount, int requestsPerItem,
                          Pace::Host host, Retries retries, ItemTry routine, std::function<bool(int item)> asksSite) {
  pace_.start(threadCount, requestsPerItem, host);
  runRound(run, std::move(items), threadCount, retries,
           std::make_shared<const ItemRoutines>(ItemRoutines{std::move(routine), std::move(asksSite), host}), 0);
}

void RunControl::runRound(const RunPtr& run, std::vector<int> items, int threadCount, Retries retries,
                          const std::shared_ptr<const ItemRoutines>& routines, int round) {
  struct Round {
    std::vector<int> items;
    std::atomic<std::size_t> settled{0};
    std::mutex mutex;
    std::vector<int> failed;
    std::atomic<bool> siteAsked{false};
  };
  auto r = std::make_shared<Round>();
  r->items = std::move(items);
  const bool lastTry = round >= retries.tries;
  auto tryItem = [this, run, r, threadCount, retries, routines, round, lastTry](int k) {
    const int item = r->items[static_cast<std::size_t>(k - 1)];
    const bool asks = !routines->asksSite || routines->asksSite(item);
    // A stop while waiting for the site leaves the item as a stop leaves it;
    // an item held while the site was down asks again when its turn comes.
    Try result = Try::Held;
    while (result == Try::Held) {
      if (asks && !pace_.enter([&run] { return run->stopped.load(); })) return;
      // An outage's ask: the host's check with this item's. Before the last
      // round the check is asked too, once, so that what still fails is told
      // apart: dead addresses, or a host gone away while only an address or
      // two was left to ask, whose items are then held.
      if (asks && (pace_.asksForOutage() || (lastTry && round > 0 && !r->siteAsked.exchange(true))))
        checkSite(routines->host, run->stopped);
      result = routines->routine(item, lastTry);
      // A cut item's answer came after the stop: it teaches the pace nothing.
      if (asks) pace_.leave(result == Try::Done, result != Try::Cut);
    }
    if (result == Try::Cut) return;
    if (result == Try::Failed && !lastTry) {
      const std::lock_guard lock(r->mutex);
      r->failed.push_back(item);
    }
    if (++r->settled != r->items.size()) return;
    // The round's last item is in: what failed goes round again after a pause.
    std::vector<int> again;
    {
      const std::lock_guard lock(r->mutex);
      again.swap(r->failed);
    }
    if (again.empty() || run->stopped) return;
    ui_.loop().postAt(ui_.now() + (static_cast<window::Millis>(retries.pauseMs) << round),
                      [this, run, again, threadCount, retries, routines, round] {
                        if (!run->stopped && isCurrent(*run))
                          runRound(run, again, threadCount, retries, routines, round + 1);
                      });
  };
  const int count = static_cast<int>(r->items.size());
  if (count == 1) {
    startWorker([tryItem] { tryItem(1); });
  } else {
    distributeWork(tryItem, count, std::min(threadCount, count));
  }
}

void RunControl::startWorker(std::function<void()> body) {
  // A failed start consumes what it was given; shared, body stays here for that case.
  auto shared = std::make_shared<std::function<void()>>(std::move(body));
  if (!startCounted([shared] { (*shared)(); })) (*shared)();
}

bool RunControl::withGridsAlone(const std::function<void()>& rebuild) {
  if (!takeGrids()) return false;
  // Released however rebuild ends, a throw included.
  const std::unique_ptr<RunControl, void (*)(RunControl*)> release(this,
                                                                   [](RunControl* runs) { runs->releaseGrids(); });
  rebuild();
  return true;
}

bool RunControl::takeGrids() {
  {
    std::unique_lock lock(mutex_);
    // Idle, every run has stopped: its workers may still be giving up their
    // fetches, but none writes any more once a write under way is over,
    // which takes a moment.
    if (gridsBusy_ || !state_.Idle) return false;
    gridsBusy_ = true;
    if (!writingEnded_.wait_for(lock, std::chrono::seconds(1), [this] { return writing_ == 0; })) {
      gridsBusy_ = false;
      gridsFree_.notify_all();
      return false;
    }
    gridsOwner_ = std::this_thread::get_id();
  }
  disableStartControls(true);
  return true;
}

void RunControl::releaseGrids() {
  disableStartControls(false);
  const std::lock_guard lock(mutex_);
  gridsBusy_ = false;
  gridsOwner_ = {};
  gridsFree_.notify_all();
}

bool RunControl::startCounted(std::function<void()> body) {
  {
    const std::lock_guard lock(mutex_);
    if (gridsBusy_) return false;
    ++writers_;
  }
  if (platform::startThread([this, body = std::move(body)] {
        body();
        --writers_;
      })) {
    return true;
  }
  --writers_;
  return false;
}

}  // namespace app
