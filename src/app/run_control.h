#pragma once
// The one owner of a run's lifecycle: a company or contact run begins here as
// a value of its own (app::Run), every run ends through stopRun, and every
// worker a run starts is counted here from its start until it returns, so
// that whatever rebuilds the grids can tell whether a worker may still write
// them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "app/pace.h"
#include "app/run.h"
#include "app/run_state.h"
#include "app/status_bar.h"
#include "app/tables.h"
#include "app/work_distributor.h"

namespace app {

using RunPtr = std::shared_ptr<Run>;

// What one try of a run's item came to: Held when it failed while the site
// is down, so that it is tried again once the site answers, no try spent;
// Cut when its run was stopped while it asked, so that nothing of its answer
// counts, its row stays as it was and the pace learns nothing from it.
enum class Try { Done, Failed, Held, Cut };
// A try of item; lastTry says that a failure will not be tried again.
using ItemTry = std::function<Try(int item, bool lastTry)>;
// How often and when a failed item is tried again: up to `tries` more times,
// each after the round's other items and a pause that doubles from pauseMs.
struct Retries {
  int tries = 0;
  int pauseMs = 1000;
};

// Asks the site's own page, one that always exists, until cancel: how the
// site answered, whether it was that page, and its address. Any thread.
struct SiteAnswer {
  net::FetchReport report;
  net::AnswerKind kind = net::AnswerKind::NoAnswer;
  std::string address;
};
// The check of a host: a page of it that exists, asked once until cancel.
// For the shops, known is a contact page that answered as asked (empty
// before any).
using SiteCheck = std::function<SiteAnswer(Pace::Host host, const std::string& known, const std::atomic<bool>& cancel)>;

class RunControl {
 public:
  // Connects 按钮_停止. While a host is down, siteCheck asks its check with
  // each ask of the outage (none: the items alone ask).
  RunControl(window::Ui& ui, RunState& state, CompanyTable& companies, TaskTable& tasks, StatusBar& status,
             RunControls controls, SiteCheck siteCheck = {});
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // Begins the company run of task, kept in task row `row`, and returns it:
  // Idle 0, the start controls disabled, the row "进行", CurrentTask,
  // RunStartMs, 时钟1 at 100 ms. Returns nothing and changes nothing unless
  // idle, inside a wait of the interface thread (a press while it unwinds),
  // or when `after` (the run a queue moves on from) was followed by a stop of
  // the user's. With clearGrid the company grid is emptied once the run is
  // sure to begin, so that no run that began meanwhile loses its rows. Any
  // thread.
  RunPtr beginCompanyRun(int row, Task task, bool clearGrid = false, const Run* after = nullptr);
  // Prepares a contact run alone with the grids (see withGridsAlone) and,
  // when prepare returns true, begins it before any other run can: the start
  // and task buttons disabled, RunStartMs, 时钟1 at 1,000 ms, Idle 0. Returns
  // the run, or nothing when it did not begin. Any thread.
  RunPtr beginContactRun(const std::function<bool()>& prepare);

  // The keyword probe begins, alone: the stop ends it as it ends a run, by
  // the flag returned. Nothing while a run goes or a wait of the interface
  // thread is under way. Interface thread.
  std::shared_ptr<std::atomic<bool>> beginProbe();
  // Ends the probe begun last.
  void endProbe();
  // Counts a wait of the interface thread (a probe, a first page) while it
  // lasts: no run or probe begins on the interface thread inside it.
  class InterfaceWait {
   public:
    explicit InterfaceWait(RunControl& runs);
    ~InterfaceWait();
    InterfaceWait(const InterfaceWait&) = delete;
    InterfaceWait& operator=(const InterfaceWait&) = delete;

   private:
    RunControl& runs_;
    const bool counted_;
  };

  // Waits until the search host may be asked by a lone fetch: its
  // Retry-After and an outage's next ask are waited out, the status bar
  // counting down, and at that ask the host's check is asked first. False when stopped
  // first, within 100 ms. On the interface thread events keep being
  // processed. Any thread.
  bool awaitSite(const std::atomic<bool>& stopped);
  // A lone fetch of the search host failed as the host fails: asks its
  // check, and when that fails too takes the host for down, so that the
  // fetch waits for the outage rather than spend its tries. Whether it is
  // down now. Any thread.
  bool outageBehind(const std::atomic<bool>& stopped);
  // Pauses ms on the interface loop's clock; false, within 100 ms, once
  // stopped. Any thread.
  bool pauseUnlessStopped(int ms, const std::atomic<bool>& stopped);

  // The run that began last, stopped or not; nothing before the first.
  RunPtr current() const;
  bool isCurrent(const Run& run) const;
  // Whether the user stopped since run began: nothing follows it then.
  bool stoppedSince(const Run& run) const;

  // A worker's change of the grids for run: runs write unless run is
  // stopped, and while it runs nothing has the grids alone. Whether it ran.
  // A stopped run changes no row, so the grids are free at its stop, however
  // long its fetches take to give up. Any thread.
  bool writeUnlessStopped(const Run& run, const std::function<void()>& write);
  // Reads the grids at rest: waits while another thread rebuilds them (see
  // withGridsAlone), and no rebuild begins until read returns. Blocks; on the
  // interface thread events keep being processed. Any thread.
  void readAtRest(const std::function<void()>& read);

  // The user's stop (停止, the close): ends the current run or probe as
  // stopCurrent does, and whatever would follow it. Any thread, any number
  // of times.
  void stopRun();
  // The same for run, only while it is the current one: a worker of an
  // earlier run never stops a later one.
  void stopRun(const Run& run);

  // The workers of the current run skip what they have not begun. Any thread.
  void requestStop() { distributor_.requestStop(); }

  void disableStartControls(bool disable);
  // The thread box's number, truncated.
  int workerCount() const;

  // Items 1 to itemCount of routine over at most threadCount workers.
  void distributeWork(ItemRoutine routine, int itemCount, int threadCount);
  // The items of run over at most threadCount workers (one alone outside the
  // distributor), as many at the site at once as the pace allows; those
  // whose try failed go round again, as retries says, once the round's other
  // items are in. A stop, or a later run, ends the rounds. Each item asks
  // host requestsPerItem times, which is what the pace counts; an item
  // for which asksSite says false asks nothing, so it takes no turn of the
  // pace and is no answer. Any thread; the pauses wait on the interface
  // loop's clock.
  void runItems(const RunPtr& run, std::vector<int> items, int threadCount, int requestsPerItem, Pace::Host host,
                Retries retries, ItemTry routine, std::function<bool(int item)> asksSite = {});
  // One worker outside the distributor (a one-page run), or here when no
  // thread can start.
  void startWorker(std::function<void()> body);
  // Done items of the current distribution.
  int countDoneItems() const { return distributor_.countDoneItems(); }
  // Workers of any run that have started and not yet returned.
  int writers() const { return writers_; }
  // The pace of the items of runItems; their routines tell it when the site
  // pushes back.
  Pace& pace() { return pace_; }

  // Runs rebuild alone with the grids: only while idle, when every run is
  // stopped and no worker writes (see writeUnlessStopped). Until rebuild
  // returns no run begins, no worker starts or writes and the start controls
  // are disabled. Returns false, running nothing, when the grids cannot be
  // had alone. Any thread.
  bool withGridsAlone(const std::function<void()>& rebuild);

 private:
  // On the interface thread, inside one of its waits.
  bool insideWait() const;
  // The stop of the current run: its task row "停止" while it reads "进行"
  // and the run had not ended already, Idle 1, the workers skip what they have
  // not begun, 时钟1 off, the controls enabled, the status bar refreshed on a
  // thread of its own. Waits for nothing. mutex_ held.
  void stopCurrent();
  struct ItemRoutines {
    ItemTry routine;
    std::function<bool(int item)> asksSite;
    Pace::Host host;
  };
  void runRound(const RunPtr& run, std::vector<int> items, int threadCount, Retries retries,
                const std::shared_ptr<const ItemRoutines>& routines, int round);
  bool startCounted(std::function<void()> body);
  // The check of host asked with an outage's ask, until cancel; what it
  // answered goes to the pace. Whether the host answered (true without a
  // check, or once cancelled).
  bool checkSite(Pace::Host host, const std::atomic<bool>& cancel);
  bool takeGrids();
  void releaseGrids();
  class Writing;

  window::Ui& ui_;
  RunState& state_;
  CompanyTable& companies_;
  TaskTable& tasks_;
  StatusBar& status_;
  const RunControls controls_;
  // Guards the current run, its begin and stop, and gridsBusy_ against the
  // starts it holds off.
  mutable std::mutex mutex_;
  RunPtr current_;
  std::shared_ptr<std::atomic<bool>> probe_;
  std::atomic<int> interfaceWaits_{0};
  std::atomic<std::uint64_t> userStops_{0};
  std::uint64_t lastNumber_ = 0;
  bool gridsBusy_ = false;
  // The thread that has the grids alone while gridsBusy_.
  std::thread::id gridsOwner_;
  std::condition_variable gridsFree_;
  // Workers inside writeUnlessStopped or readAtRest; guarded by mutex_.
  int writing_ = 0;
  std::condition_variable writingEnded_;
  std::atomic<int> writers_{0};
  WorkDistributor distributor_;
  Pace pace_;
  const SiteCheck siteCheck_;
};

}  // namespace app
