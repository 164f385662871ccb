#include "search/page_tries.h"

namespace search {

std::string fetchPageWithTries(app::RunControl& runs, const std::string& url, net::FetchOptions options,
                               bool (*isPage)(const std::string&), app::Retries retries,
                               const std::atomic<bool>& stopped) {
  const app::RunControl::InterfaceWait alone(runs);
  net::FetchReport report;
  options.reportOut = &report;
  options.cancel = &stopped;
  for (int round = 0;;) {
    if (!runs.awaitSite(stopped)) return {};
    std::string page = net::pageText(net::fetchPage(url, options));
    // An answer after the stop teaches the pace nothing.
    if (stopped) return {};
    const bool down = runs.pace().answer(report, isPage(page), url, app::Pace::Asked::Alone);
    if (isPage(page)) return page;
    if (down) continue;
    if (round >= retries.tries) return {};
    if (!runs.pauseUnlessStopped(retries.pauseMs << round, stopped)) return {};
    ++round;
  }
}

}  // namespace search
