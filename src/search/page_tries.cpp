/*
 * Retries the pages a search needs before its workers start. fetchPageWithTries reports every
 * answer to the pace of the search host, and failedPage turns the last answer into a message and a
 * status text.
 */
#include "search/page_tries.h"

#include "platform/codepage.h"

namespace search {

Fetched fetchPageWithTries(app::RunControl& runs, const std::string& url, net::FetchOptions options,
                           bool (*isPage)(const std::string&), app::Retries retries, const std::atomic<bool>& stopped,
                           bool holdThroughOutage) {
  // The guard is held for the whole loop, so no run or probe begins while it retries.
  const app::RunControl::InterfaceWait alone(runs);
  net::FetchReport report;
  options.reportOut = &report;
  options.cancel = &stopped;
  Fetched fetched;
  for (int round = 0;;) {
    // awaitSite returns false only after the stop, and then the result is empty.
    if (!runs.awaitSite(stopped)) return {};
    std::string page = net::pageText(net::fetchPage(url, options));
    // An answer after the stop teaches the pace nothing.
    if (stopped) return {};
    fetched.last = net::answerKind(report, page, isPage(page));
    const bool down = runs.pace().answer(report, fetched.last, url, app::Pace::Host::Search, app::Pace::Asked::Alone);
    if (fetched.last == net::AnswerKind::Page) {
      fetched.page = std::move(page);
      return fetched;
    }
    // While the host is down, the try is not counted and round stays the same.
    if (down) continue;
    if (holdThroughOutage && net::hostTrouble(report, fetched.last) && runs.outageBehind(stopped)) continue;
    if (stopped) return {};
    // With retries.tries = 2, rounds 0, 1 and 2 give three fetches.
    if (round >= retries.tries) return fetched;
    // The pause doubles each round: a pauseMs of 500 gives 500 ms, then 1000 ms.
    if (!runs.pauseUnlessStopped(retries.pauseMs << round, stopped)) return {};
    ++round;
  }
}

FailedPage failedPage(net::AnswerKind last) {
  switch (last) {
    case net::AnswerKind::Unreadable:
      return {"网站页面无法识别，可能已改版"_gbk, "页面无法识别"_gbk};
    case net::AnswerKind::Wall:
      return {"网站要求验证，请稍后再试"_gbk, "网站要求验证"_gbk};
    case net::AnswerKind::Busy:
      return {"搜索引擎繁忙，请稍后再试"_gbk, "搜索引擎繁忙"_gbk};
    default:
      return {"连接失败"_gbk, "连接失败"_gbk};
  }
}

}  // namespace search
