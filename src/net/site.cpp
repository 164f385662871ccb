/*
 * Builds the site's page addresses by joining searchHost, or a company ID and shopDomain, with
 * fixed paths and query strings. Each function reads only its arguments. The two result-page forms
 * share criteriaQuery for the filter codes. A typed keyword is percent-encoded as UTF-8, keeping
 * only letters, digits, "-" and ".".
 */
#include "net/site.h"

#include <algorithm>

#include "net/text_rules.h"
#include "platform/codepage.h"

namespace net {
namespace {

// The codes are appended raw, in this fixed key order, with no encoding, so a code holding "&" or
// "=" would add keys of its own.
std::string criteriaQuery(const SearchCriteria& c) {
  return "province=" + c.ProvinceCode + "&city=" + c.CityCode + "&busmode=" + c.BusinessModeCode +
         "&is_v=" + c.VerifiedCode + "&employ=" + c.StaffSizeCode + "&annulsale=" + c.TurnoverCode +
         "&cateid=" + c.CategoryId;
}

// Accepts only ASCII letters, digits, "-" and "_", and rejects an empty ID. Any ".", "/", ":", "@"
// or byte of 0x80 or above fails, so the ID cannot end the host name early.
bool safeCompanyId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

std::string probeAddress(const Site& site, std::string_view keywordText) {
  return "http://" + site.searchHost + "/search?wd=" + urlEncode(keywordText, true, true);
}

std::string slugAddress(const Site& site, const SearchCriteria& criteria) {
  return "http://" + site.searchHost + "/s-" + criteria.KeywordSlug + ".html?" + criteriaQuery(criteria);
}

std::string slugAddress(const Site& site, const SearchCriteria& criteria, int page) {
  return slugAddress(site, criteria) + "&page=" + std::to_string(page);
}

std::string queryAddress(const Site& site, const SearchCriteria& criteria, int page) {
  // Encoded once and used twice, for both wd and goldkwd.
  const std::string keyword = urlEncode(criteria.Keyword, true, true);
  return "http://" + site.searchHost + "/search-s?page=" + std::to_string(page) + "&wd=" + keyword + "&" +
         criteriaQuery(criteria) + "&goldkwd=" + keyword;
}

std::string contactPageAddress(const Site& site, const std::string& companyId) {
  if (!safeCompanyId(companyId)) return {};
  return "http://" + companyId + site.shopDomain + "/contact.html";
}

std::string serverProbeAddress(const Site& site) { return "http://" + site.searchHost + "/search?wd=" + "公司"_gbk; }

// For example ".example.com:8080" gives "example.com:8080"; a domain without a leading dot is
// returned unchanged.
std::string shopDomainName(const Site& site) {
  return site.shopDomain.starts_with(".") ? site.shopDomain.substr(1) : site.shopDomain;
}

}  // namespace net
