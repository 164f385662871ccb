#include "search/page_tries.h"

#include <algorithm>

namespace search {

std::string fetchPageWithTries(platform::window::Ui& ui, const std::string& url, const net::FetchOptions& options,
                               bool (*isPage)(const std::string&), app::Retries retries,
                               const std::function<bool()>& stopped) {
  net::FetchReport report;
  net::FetchOptions own = options;
  own.reportOut = &report;
  for (int round = 0;; ++round) {
    std::string page = net::pageText(net::fetchPage(url, own));
    if (isPage(page)) return page;
    if (round >= retries.tries || (stopped && stopped())) return {};
    // The site's Retry-After is honoured, when it asks for longer.
    ui.pause(std::max(retries.pauseMs << round, report.retryAfterSeconds * 1000));
    if (stopped && stopped()) return {};
  }
}

}  // namespace search
