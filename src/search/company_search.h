#pragma once
// A company search: the task it becomes and its run over the result pages.
// What follows a run's first page or its last is decided by its caller.

#include <string>

#include "app/controls.h"
#include "app/run_control.h"
#include "app/run_state.h"
#include "app/status_bar.h"
#include "app/tables.h"
#include "contacts/contact_parser.h"
#include "net/answer_kind.h"
#include "net/site.h"
#include "search/keyword_probe.h"

namespace search {

namespace window = platform::window;

// How the start of a task's company run went.
struct TaskStart {
  enum class Outcome {
    NotBegun,      // not idle: nothing happened
    Stopped,       // stopped while its first page loaded
    Failed,        // its first page failed every try; the run is still going
    NoResult,      // the site counts no result; the run is still going
    PagesStarted,  // its page workers are under way
  };
  Outcome outcome = Outcome::NotBegun;
  app::RunPtr run;
  // Failed: what the first page's last try was answered.
  net::AnswerKind failedAs = net::AnswerKind::NoAnswer;
};

class CompanySearch {
 public:
  // contacts reads contact pages while listing, when 选择框_同时采集 is checked.
  CompanySearch(window::Ui& ui, app::RunState& state, app::RunControl& runs, app::StatusBar& status,
                app::CompanyTable& companies, app::TaskTable& tasks, const net::Site& site,
                app::SearchControls controls, KeywordProbe& probe, contacts::ContactParser& contacts);

  // Makes the task the window shows, with the token the probe finds for its
  // keyword, and adds its row; the row's index, or -1 when none was added.
  // A keyword or filter word with a character GBK lacks, which the site's
  // pages cannot hold, is refused with a message naming it: no probe, no
  // task, and the boxes keep their text. Interface thread.
  int addSearchTask();
  // Begins the company run of the task that row `row` keeps when idle, the
  // company grid emptied first with clearGrid; fetches its first page, counts
  // its pages and, when there are results, hands them to the page workers.
  // Begins nothing when the user stopped since `after`, the run a queue moves
  // on from; the first page of such a task waits out an outage of the
  // search engine instead of failing. Interface thread (the first page keeps
  // events flowing), or a thread of its own when a queue moves on.
  TaskStart startTaskRun(int row, bool clearGrid = false, const app::Run* after = nullptr);

  // One try of result page `page` of run: both listing forms fetched; when
  // both are pages of the site, or on the last try, joined, parsed and
  // counted done. The stop cancels the fetches, and a page whose run was
  // stopped adds nothing more. Worker thread.
  app::Try pageWorkItem(app::Run& run, int page, bool lastTry);
  // Appends a row for every company listed in the joined text; the blocks
  // count towards the current run only when run is it. False when run was
  // stopped before the whole page was written. Worker thread.
  bool parseResultPage(const app::Run& run, const std::string& text);

 private:
  app::Retries retries() const;
  // Shows "<label>含有控制字符：U+XXXX" when text holds a control character,
  // the one kind of character no search can carry; whether it did.
  bool refuseControlCharacter(const std::string& text, const std::string& label);
  // Reads the contact page of company id into row `row` (0-based), listed by
  // run, at the pace of the site. Worker thread.
  void readContactPage(const app::Run& run, int row, const std::string& id);

  window::Ui& ui_;
  app::RunState& state_;
  app::RunControl& runs_;
  app::StatusBar& status_;
  app::CompanyTable& companies_;
  app::TaskTable& tasks_;
  const net::Site& site_;
  const app::SearchControls controls_;
  KeywordProbe& probe_;
  contacts::ContactParser& contacts_;
};

// Result pages for a count: 40 companies a page, at least one page.
int pagesFor(int resultCount);

}  // namespace search
