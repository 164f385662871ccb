#include "search/page_tries.h"

namespace search {

std::string fetchPageWithTries(platform::window::Ui& ui, const std::string& url, const net::FetchOptions& options,
                               bool (*isPage)(const std::string&), app::Retries retries,
                               const std::function<bool()>& stopped) {
  for (int round = 0;; ++round) {
    std::string page = net::pageText(net::fetchPage(url, options));
    if (isPage(page)) return page;
    if (round >= retries.tries || (stopped && stopped())) return {};
    ui.pause(retries.pauseMs << round);
    if (stopped && stopped()) return {};
  }
}

}  // namespace search
