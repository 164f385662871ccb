#pragma once
// A site served on 127.0.0.1 by a test, as this build's client reaches it.

#include <string>

#include "net/site.h"

namespace testing_support {

// `site` whose hosts all answer at 127.0.0.1:port. Under Wine, whose resolver
// knows no "*.localhost", every fetch goes to that address as to a proxy; the
// test servers (HttpServer, the stand-in site) serve requests in proxy form.
inline net::Site localSite(net::Site site, [[maybe_unused]] int port) {
#ifdef _WIN32
  site.proxy = "127.0.0.1:" + std::to_string(port);
#endif
  return site;
}

}  // namespace testing_support
