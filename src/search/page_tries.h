#pragma once
// Tries for the pages a search needs before any worker starts: the keyword
// probe and the first result page.

#include <atomic>
#include <string>

#include "app/run_control.h"
#include "net/fetcher.h"

namespace search {

// Fetches url until its answer is a page that isPage accepts, at most
// 1 + retries.tries times, pausing between tries, and as long as the site's
// Retry-After asks. While the site is down (see app::Pace) no try is spent:
// it is asked again at the outage's interval until it answers. Ends, within
// 100 ms, once stopped is set. The page's text (GBK), or empty when no try
// gave one or it was stopped. Any thread; on the interface thread events keep
// flowing, and no run or probe begins until it returns.
std::string fetchPageWithTries(app::RunControl& runs, const std::string& url, net::FetchOptions options,
                               bool (*isPage)(const std::string&), app::Retries retries,
                               const std::atomic<bool>& stopped);

}  // namespace search
