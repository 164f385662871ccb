#pragma once
// Tries for the pages a search needs before any worker starts: the keyword
// probe and the first result page.

#include <functional>
#include <string>

#include "app/run_control.h"
#include "net/fetcher.h"
#include "platform/window/ui.h"

namespace search {

// Fetches url until its answer is a page that isPage accepts, at most
// 1 + retries.tries times, pausing between tries (events keep flowing on the
// interface thread, and as long as a Retry-After asks); stops trying once
// stopped() says so. The page's text
// (GBK), or empty when no try gave one. Any thread.
std::string fetchPageWithTries(platform::window::Ui& ui, const std::string& url, const net::FetchOptions& options,
                               bool (*isPage)(const std::string&), app::Retries retries,
                               const std::function<bool()>& stopped = {});

}  // namespace search
