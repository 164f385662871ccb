#include "search/company_search.h"

#include <cmath>
#include <cstdio>
#include <numeric>

#include "app/settings.h"
#include "net/answer_kind.h"
#include "net/fetcher.h"
#include "net/text_rules.h"
#include "platform/codepage.h"
#include "search/page_tries.h"
#include "search/result_listing.h"

namespace search {
namespace {

constexpr int kCompaniesPerPage = 40;

}  // namespace

int pagesFor(int resultCount) {
  if (resultCount <= kCompaniesPerPage) return 1;
  const double quotient = static_cast<double>(resultCount) / kCompaniesPerPage;
  const double whole = std::round(quotient);
  return static_cast<int>(std::abs(quotient - whole) < app::kTolerance ? whole : std::ceil(quotient));
}

CompanySearch::CompanySearch(window::Ui& ui, app::RunState& state, app::RunControl& runs, app::StatusBar& status,
                             app::CompanyTable& companies, app::TaskTable& tasks, const net::Site& site,
                             app::SearchControls controls, KeywordProbe& probe, contacts::ContactParser& contacts)
    : ui_(ui),
      state_(state),
      runs_(runs),
      status_(status),
      companies_(companies),
      tasks_(tasks),
      site_(site),
      controls_(controls),
      probe_(probe),
      contacts_(contacts) {}

int CompanySearch::addSearchTask() {
  app::RunState& s = state_;
  if (!s.Idle) return -1;
  // The search as the window shows it at the press. The keyword and filter
  // boxes stay editable while the probe runs; what they read afterwards
  // belongs to the next search.
  const std::string keyword = ui_.text(controls_.编辑框_关键词);
  if (net::isBlank(keyword)) return -1;
  if (refuseControlCharacter(keyword, "关键字"_gbk) ||
      refuseControlCharacter(ui_.text(controls_.编辑框_过滤), "过滤"_gbk)) {
    return -1;
  }
  app::Task task{.criteria = {.ProvinceCode = s.ProvinceCode.get(),
                              .CityCode = s.CityCode.get(),
                              .BusinessModeCode = s.BusinessModeCode.get(),
                              .VerifiedCode = s.VerifiedCode.get(),
                              .StaffSizeCode = s.StaffSizeCode.get(),
                              .TurnoverCode = s.TurnoverCode.get(),
                              .FilterWords = ui_.text(controls_.编辑框_过滤),
                              .Keyword = keyword},
                 .name = app::taskName(keyword, ui_.text(controls_.组合框2))};
  status_.showMessage("连接中.."_gbk);
  const std::optional<std::string> slug = probe_.probeKeyword(keyword);
  // Stopped: no task, and nothing more to say.
  if (!slug) return -1;
  task.criteria.KeywordSlug = *slug;
  if (net::isBlank(task.criteria.KeywordSlug)) {
    // "连接失败" only when the site did not answer: a page it answered that
    // no reader knows is a changed site.
    const FailedPage told = failedPage(probe_.lastAnswer());
    status_.showMessage(told.status);
    ui_.message(controls_.window, told.message, "连接"_gbk, window::MessageKind::Notice);
    return -1;
  }
  // The picker, shown by the probe, gives the category.
  task.criteria.CategoryId = s.CategoryId.get();
  s.resetCounters(app::RunState::kNewSearch);
  return tasks_.appendTask(task);
}

TaskStart CompanySearch::startTaskRun(int row, bool clearGrid, const app::Run* after) {
  app::RunState& s = state_;
  const app::RunPtr run = runs_.beginCompanyRun(row, tasks_.task(row), clearGrid, after);
  if (!run) return {};
  s.resetCounters(app::RunState::kCompanyRun);
  const Fetched first = fetchPageWithTries(runs_, net::slugAddress(site_, run->task.criteria),
                                           {.verb = "GET",
                                            .proxy = site_.proxy,
                                            .timeoutSeconds = s.RequestTimeout,
                                            .completeOnly = true,
                                            .retries = site_.pageRetries},
                                           isResultPage, retries(), run->stopped, after != nullptr);
  // The stop button stays live while the first page loads, and another run
  // may have begun since.
  if (run->stopped) return {TaskStart::Outcome::Stopped, run};
  // Every try failed: a loss the status bar shows, never an empty search.
  if (first.page.empty()) {
    ++s.FailedPageCount;
    return {TaskStart::Outcome::Failed, run, first.last};
  }
  const std::string& firstPage = first.page;
  s.ResultCount = readResultCount(firstPage);
  run->PageCount = pagesFor(s.ResultCount);
  s.PageCount = run->PageCount.load();
  status_.refreshStatus();
  if (s.ResultCount == 0) return {TaskStart::Outcome::NoResult, run};

  const int pages = run->PageCount;
  // A one-page run asks for page 0, on one worker outside the distributor.
  run->SinglePageRun = pages == 1;
  std::vector<int> items(static_cast<std::size_t>(pages));
  std::iota(items.begin(), items.end(), pages == 1 ? 0 : 1);
  // A page is asked for in both of its address forms.
  runs_.runItems(run, std::move(items), runs_.workerCount(), 2, app::Pace::Host::Search, retries(),
                 [this, run](int page, bool lastTry) { return pageWorkItem(*run, page, lastTry); });
  return {TaskStart::Outcome::PagesStarted, run};
}

bool CompanySearch::refuseControlCharacter(const std::string& text, const std::string& label) {
  const std::string wide = platform::toWide(text, platform::kCodePageGbk, true);
  for (std::size_t i = 0; i + 2 < wide.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(wide[i]) | static_cast<unsigned char>(wide[i + 1]) << 8;
    if (unit >= 0x20 && (unit < 0x7F || unit > 0x9F)) continue;
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", unit);
    ui_.message(controls_.window, label + "含有控制字符："_gbk + name, label, window::MessageKind::Notice);
    return true;
  }
  return false;
}

app::Retries CompanySearch::retries() const { return {site_.deferredTries, site_.retryPauseMs}; }

app::Try CompanySearch::pageWorkItem(app::Run& run, int page, bool lastTry) {
  net::FetchReport firstReport, secondReport;
  net::FetchOptions options{.verb = "GET",
                            .proxy = site_.proxy,
                            .timeoutSeconds = state_.RequestTimeout,
                            .completeOnly = true,
                            .retries = site_.pageRetries};
  // The stop cancels both fetches: nothing of their answers counts then.
  options.cancel = &run.stopped;
  const std::string firstAddress = net::slugAddress(site_, run.task.criteria, page);
  const std::string secondAddress = net::queryAddress(site_, run.task.criteria, page);
  options.reportOut = &firstReport;
  const std::string first = net::pageText(net::fetchPage(firstAddress, options));
  options.reportOut = &secondReport;
  const std::string second = run.stopped ? std::string() : net::pageText(net::fetchPage(secondAddress, options));
  if (run.stopped) {
    runs_.stopRun(run);
    return app::Try::Cut;
  }
  const net::AnswerKind firstKind = net::answerKind(firstReport, first, isResultPage(first));
  const net::AnswerKind secondKind = net::answerKind(secondReport, second, isSecondListing(second));
  constexpr auto kSearch = app::Pace::Host::Search;
  const bool firstDown = runs_.pace().answer(firstReport, firstKind, firstAddress, kSearch);
  const bool down = runs_.pace().answer(secondReport, secondKind, secondAddress, kSearch) || firstDown;
  const bool whole = firstKind == net::AnswerKind::Page && secondKind == net::AnswerKind::Page;
  if (whole) {
    run.unreadable.read();
  } else if ((firstKind == net::AnswerKind::Unreadable || secondKind == net::AnswerKind::Unreadable) &&
             run.unreadable.unreadable(std::to_string(page))) {
    // Ten result pages in a row that no reader knows: the site has changed,
    // and every further page would be lost the same way. What was listed
    // stays.
    runs_.stopRun(run);
    ui_.message(controls_.window, "网站的结果页无法识别，可能已改版"_gbk, "结果"_gbk, window::MessageKind::Notice);
    return app::Try::Cut;
  }
  if (!whole && down) return app::Try::Held;
  // Both forms are tried again together, so that no listing is read twice;
  // the last try keeps whichever form did arrive.
  if (!whole && !lastTry) return app::Try::Failed;
  const std::string joined = (isResultPage(first) ? net::textBetween(first, "执照已审核"_gbk, "我是供应商"_gbk) : "") +
                             (isSecondListing(second) ? second : "");
  if (!parseResultPage(run, joined)) return app::Try::Cut;
  const bool counted = runs_.writeUnlessStopped(run, [&] {
    if (!whole && runs_.isCurrent(run)) ++state_.FailedPageCount;
    ++run.pagesDone;
  });
  if (!counted) return app::Try::Cut;
  return whole ? app::Try::Done : app::Try::Failed;
}

bool CompanySearch::parseResultPage(const app::Run& run, const std::string& text) {
  app::RunState& s = state_;
  const ResultListing read = readResultListing(text, net::shopDomainName(site_), run.task.criteria.FilterWords);
  // Blocks are counted once the rows before them stand, so that whoever waits
  // for a count finds them, and company by company while contact pages are
  // read with the listing.
  Listing counted;
  const auto countTo = [&](const Listing& upTo) {
    if (runs_.isCurrent(run)) {
      s.ProcessedCount += upTo.processed - counted.processed;
      s.FilteredCount += upTo.filtered - counted.filtered;
      s.ValidCount += upTo.valid - counted.valid;
    }
    counted = {.processed = upTo.processed, .filtered = upTo.filtered, .valid = upTo.valid};
  };
  // Once the run is stopped nothing more of the page is written.
  for (const Listing& listing : read.listings) {
    int row = -1;
    if (!runs_.writeUnlessStopped(run, [&] { row = companies_.appendNumberedRow({listing.id, listing.name}); }))
      return false;
    if (ui_.checked(controls_.选择框_同时采集)) {
      readContactPage(run, row, listing.id);
      if (!runs_.writeUnlessStopped(run, [&] { countTo(listing); })) return false;
      status_.refreshStatus();
    }
  }
  if (!runs_.writeUnlessStopped(
          run, [&] { countTo({.processed = read.processed, .filtered = read.filtered, .valid = read.valid}); })) {
    return false;
  }
  status_.refreshStatus();
  return true;
}

void CompanySearch::readContactPage(const app::Run& run, int row, const std::string& id) {
  const std::string address = net::contactPageAddress(site_, id);
  if (address.empty()) {
    runs_.writeUnlessStopped(run, [&] { contacts_.parseContactPage("", row + 1, id); });
    return;
  }
  // Each contact page is a request of its own at the site's pace; once the
  // run is stopped the row waits for a contact run.
  app::Pace& pace = runs_.pace();
  if (!pace.enterAgain([&run] { return run.stopped.load(); }, app::Pace::Host::Shops)) return;
  net::FetchReport report;
  const std::string page = net::pageText(net::fetchPage(address, {.proxy = site_.proxy,
                                                                  .completeOnly = true,
                                                                  .retries = site_.pageRetries,
                                                                  .reportOut = &report,
                                                                  .cancel = &run.stopped}));
  // An answer that came after the stop counts for nothing.
  if (run.stopped) return;
  const net::AnswerKind kind = net::answerKind(report, page, contacts::isContactPage(page));
  pace.answer(report, kind, address, app::Pace::Host::Shops, app::Pace::Asked::Again);
  runs_.writeUnlessStopped(run, [&] {
    if (kind == net::AnswerKind::Page) {
      contacts_.parseContactPage(page, row + 1, id);
    } else if (kind == net::AnswerKind::Closed) {
      contacts_.mark(row + 1, id, app::CompanyTable::closedMark());
      if (runs_.isCurrent(run)) ++state_.ClosedRowCount;
    } else {
      // Kept with empty contacts, for a contact run to collect.
      contacts_.mark(row + 1, id, app::CompanyTable::failedMark());
      if (runs_.isCurrent(run)) ++state_.FailedRowCount;
    }
  });
}

}  // namespace search
