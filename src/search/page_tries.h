#pragma once
// Tries for the pages a search needs before any worker starts: the keyword
// probe and the first result page.

#include <atomic>
#include <string>

#include "app/run_control.h"
#include "net/answer_kind.h"
#include "net/fetcher.h"

namespace search {

struct Fetched {
  std::string page;                                  // its text (GBK); empty when no try gave it
  net::AnswerKind last = net::AnswerKind::NoAnswer;  // what the last try was answered
};

// Fetches url, of the search host, until its answer is a page that isPage
// accepts, at most 1 + retries.tries times, pausing between tries, and as
// long as the host's Retry-After asks. While the host is down (see
// app::Pace) no try is spent: it is asked again at the outage's interval
// until it answers; with holdThroughOutage, a try that fails as the host
// fails asks the host's check, and when that fails too the host is taken for
// down (an unattended queue waits for the site rather than lose a task).
// Ends, within 100 ms, once stopped is set (the page empty then). Any
// thread; on the interface thread events keep flowing, and no run or probe
// begins until it returns.
Fetched fetchPageWithTries(app::RunControl& runs, const std::string& url, net::FetchOptions options,
                           bool (*isPage)(const std::string&), app::Retries retries, const std::atomic<bool>& stopped,
                           bool holdThroughOutage = false);

// What to tell the user of a page that every try failed to give, by what
// the last try was answered (GBK): a changed site, the wall, the busy engine
// or, only for no answer and error statuses, "连接失败"; in a message, and
// as short as the status bar shows it.
struct FailedPage {
  std::string message;
  std::string status;
};
FailedPage failedPage(net::AnswerKind last);

}  // namespace search
