// The contact address of an arbitrary company ID, read back by curl's own
// address parser: it names the ID's shop host or nothing.
// Input: the ID.

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "net/site.h"

namespace {

using fuzz::check;

// A part of the address as curl reads it; empty when it has none.
std::string part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK) return {};
  std::string text = value;
  curl_free(value);
  return text;
}

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string id(reinterpret_cast<const char*>(data), size);
  const net::Site site{"search.localhost:18080", ".shop.localhost:18080"};
  const std::string address = net::contactPageAddress(site, id);
  const bool allowedId = !id.empty() && std::all_of(id.begin(), id.end(), allowed);
  check(address.empty() != allowedId, "an address exactly for an ID of letters, digits, - and _");
  if (address.empty()) return 0;

  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  check(curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) == CURLUE_OK, "curl reads the address");
  check(part(url.get(), CURLUPART_SCHEME) == "http", "plain HTTP");
  check(part(url.get(), CURLUPART_USER).empty() && part(url.get(), CURLUPART_PASSWORD).empty(), "no user part");
  check(part(url.get(), CURLUPART_HOST) == id + ".shop.localhost", "the host is the ID's shop host");
  check(part(url.get(), CURLUPART_PORT) == "18080", "the shop domain's port");
  check(part(url.get(), CURLUPART_PATH) == "/contact.html", "the contact page");
  check(part(url.get(), CURLUPART_QUERY).empty() && part(url.get(), CURLUPART_FRAGMENT).empty(),
        "nothing after the page");
  return 0;
}
