/*
 * Decides which result pages and shops' contact pages fail, from a hash of their address alone, so
 * every run and build gives the same answer. ofPage and ofShop first check the fixed entries: the
 * dead page number and the listed shops. They then build a text address from the search and page,
 * or from the shop's ID, and draw it against the configured share. closedShop reports the shops
 * closed by closedRate that no other rule makes dead. deadKindNamed maps option text to a
 * DeadKind.
 */
#include "dead_addresses.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace site {
namespace {

// FNV-1a: the same share of addresses on every machine and in every build.
std::uint64_t hashOf(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // Mixed, so that addresses that differ in their last bytes spread evenly.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

bool chosen(std::string_view address, double rate) {
  // The top 53 bits of the hash, times 2^-53, give a fraction in [0, 1) that falls below rate for
  // about that share of addresses. A rate of 0 selects nothing, and a rate of 1 selects every
  // address because the fraction never reaches 1.
  return rate > 0 && static_cast<double>(hashOf(address) >> 11) * 0x1.0p-53 < rate;
}

}  // namespace

std::optional<DeadKind> DeadAddresses::ofPage(const std::string& keyword, const Criteria& criteria,
                                              int pageNumber) const {
  if (pageNumber < 1) return std::nullopt;
  if (pageNumber == page) return kind;
  std::string address = "page\n" + keyword + "\n" + std::to_string(pageNumber);
  for (const std::string* value : {&criteria.province, &criteria.city, &criteria.busmode, &criteria.isV,
                                   &criteria.employ, &criteria.annulsale, &criteria.cateid}) {
    address += "\n" + *value;
  }
  if (chosen(address, rate)) return kind;
  return std::nullopt;
}

std::optional<DeadKind> DeadAddresses::ofShop(const std::string& id) const {
  for (const auto& [shop, shopKind] : shops) {
    if (shop == id) return shopKind;
  }
  if (chosen("shop\n" + id, rate)) return kind;
  if (chosen("closed\n" + id, closedRate)) return DeadKind::Closed;
  return std::nullopt;
}

bool DeadAddresses::closedShop(const std::string& id) const {
  // The "shop" draw is tested as in ofShop, so a shop chosen by rate counts as dead, not closed,
  // even when the closed draw also picks it.
  if (!chosen("closed\n" + id, closedRate) || chosen("shop\n" + id, rate)) return false;
  return std::none_of(shops.begin(), shops.end(), [&id](const auto& shop) { return shop.first == id; });
}

std::optional<DeadKind> deadKindNamed(const std::string& name) {
  if (name == "500") return DeadKind::ServerError;
  if (name == "stall") return DeadKind::Stall;
  if (name == "closed") return DeadKind::Closed;
  if (name == "404") return DeadKind::NotFound;
  return std::nullopt;
}

}  // namespace site
