#pragma once
// The stand-in sites that scripts/windows runs natively on Linux, as a test
// under Wine reaches them: by their ports (from the environment) through the
// proxy address, since Wine's resolver knows no "*.localhost".

#include <fstream>
#include <string>
#include <vector>

#include "ctest_environment.h"
#include "net/site.h"

namespace testing_support {

inline net::Site windowsSite(const char* portVariable = "SITE_PORT") {
  const std::string port = fromCtest(portVariable);
  return {
      .searchHost = "search.localhost:" + port, .shopDomain = ".shop.localhost:" + port, .proxy = "127.0.0.1:" + port};
}

// The lines of a site's request log: Host, target, Cookie, fault, by tabs.
inline std::vector<std::vector<std::string>> siteLog(const char* logVariable) {
  std::ifstream in(fromCtest(logVariable), std::ios::binary);
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    for (std::size_t from = 0;;) {
      const std::size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    lines.push_back(fields);
  }
  return lines;
}

}  // namespace testing_support
