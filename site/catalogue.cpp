/*
 * Builds a whole directory site from one seed without storing it: each value is drawn from a hash
 * of the seed and a keyword, listing index or company number, so the same inputs always give the
 * same listing, company and contact. A search runs listingCount, then companyOfListing for each
 * index, then company, which calls makeContact, writeReferences and writeRareCharacters. matches
 * filters those listings by criteria and caches the result under a mutex, and page cuts it into
 * pages of kPerPage. decoded, extracted and shownName undo the spaces, tags and references the
 * pages add, so a reader's result can be compared with the stored values.
 */
#include "catalogue.h"

#include <algorithm>
#include <array>

#include "search/region_data.h"

namespace site {
namespace {

// Scrambles all 64 bits one way; Draw advances by feeding its own state back through this, so its
// starting state fixes the whole sequence.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Folds each byte into the value by xor then multiply, from a start that depends on the seed, then
// mixes the result. The same seed and text give the same value in every process.
std::uint64_t hashText(std::uint64_t seed, std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ULL ^ mix(seed);
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return mix(h);
}

// A small deterministic source of choices.
class Draw {
 public:
  explicit Draw(std::uint64_t state) : state_(state) {}
  // Each call replaces the state with its mix, so the order of calls decides which value each
  // choice gets.
  std::uint64_t next() { return state_ = mix(state_); }
  // A value from 0 to n-1; callers pass a positive n.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // True for p draws in 100: percent(10) holds when below(100) gives 0 to 9.
  bool percent(int p) { return below(100) < p; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
  }
  // Each digit is drawn on its own, so leading zeros can occur.
  std::string digits(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + below(10)));
    return out;
  }

 private:
  std::uint64_t state_;
};

// Popular companies are numbered 1 to 300 and ordinary ones 1000 to 5,000,999; numbers 301 to 999
// are never listed, and companyById rejects them.
constexpr std::uint64_t kPopularCompanies = 300;
constexpr std::uint64_t kFirstOrdinaryCompany = 1000;
constexpr std::uint64_t kOrdinaryCompanies = 5'000'000;
// categories looks at no more than the first 300 listings and stops once it has 8 distinct
// categories.
constexpr std::uint32_t kCategorySample = 300;
constexpr std::size_t kMaxCategories = 8;
constexpr std::size_t kCacheEntries = 64;

const std::array<std::string_view, 16> kSyllables = {"hua",  "jin", "xin",  "da",   "tian", "long", "feng", "sheng",
                                                     "kang", "mei", "hong", "yuan", "tai",  "ming", "heng", "bao"};
const std::array<std::string_view, 20> kBrands = {"华强", "金辉", "鑫达", "天成", "龙腾", "丰泽", "盛世",
                                                  "康宁", "美嘉", "宏远", "源通", "泰和", "明珠", "恒信",
                                                  "宝丰", "永兴", "富源", "振华", "新科", "瑞祥"};
const std::array<std::string_view, 12> kTrades = {"机械", "电子", "五金", "塑胶", "纺织", "照明",
                                                  "化工", "食品", "包装", "建材", "贸易", "科技"};
const std::array<std::string_view, 6> kSuffixes = {"有限公司", "有限责任公司", "商行", "经营部", "厂", "批发部"};
const std::array<std::string_view, 16> kSurnames = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵",
                                                    "吴", "周", "徐", "孙", "马", "朱", "胡", "郭"};
const std::array<std::string_view, 16> kGiven = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊",
                                                 "军", "洋", "勇", "艳", "杰", "娟", "涛", "明"};
const std::array<std::string_view, 6> kAreaCodes = {"010", "020", "021", "0755", "0571", "0512"};
const std::array<std::string_view, 6> kMailHosts = {"163.com",  "126.com", "qq.com",
                                                    "sina.com", "139.com", "hotmail.com"};
const std::array<std::string_view, 8> kStreets = {"人民路", "解放大道", "工业园区", "科技园",
                                                  "建设路", "中山路",   "开发区",   "商贸城"};

const std::array<Category, 24> kCategories = {
    {{"1012", "机械设备"}, {"1027", "电子元器件"}, {"1035", "五金工具"}, {"1041", "塑料橡胶"}, {"1058", "纺织皮革"},
     {"1063", "照明灯具"}, {"1079", "化工原料"},   {"1084", "食品饮料"}, {"1096", "包装印刷"}, {"1103", "建筑建材"},
     {"1117", "服装服饰"}, {"1125", "家居用品"},   {"1138", "汽车配件"}, {"1142", "仪器仪表"}, {"1156", "安防监控"},
     {"1161", "电工电气"}, {"1174", "办公文教"},   {"1189", "农业林业"}, {"1193", "医药保健"}, {"1207", "运输物流"},
     {"1212", "冶金矿产"}, {"1226", "环保设备"},   {"1231", "通信产品"}, {"1248", "礼品工艺"}}};

const std::string kFullWidthSpace = "\u3000";

// Chooses the UTF-8 length by range: below 0x80 one byte, below 0x800 two, below 0x10000 three (a
// lead byte holding the top four bits and two continuation bytes of six), otherwise four.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string removeAll(std::string text, std::string_view piece) {
  // Searches from the start again after each erase, so a piece formed where two parts meet is
  // removed as well.
  for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
  return text;
}

// Dirt that real listings carry: an ASCII or a full-width space somewhere.
std::string withSpaceDirt(Draw& draw, std::string_view left, std::string_view right) {
  // One draw always, whatever the outcome, keeps later draws in step: rolls 0 to 9 add an ASCII
  // space (10%), 10 to 14 a full-width one (5%), the rest nothing.
  const int roll = draw.below(100);
  if (roll < 10) return std::string(left) + " " + std::string(right);
  if (roll < 15) return std::string(left) + kFullWidthSpace + std::string(right);
  return std::string(left) + std::string(right);
}

std::string mobileNumber(Draw& draw) {
  // Eleven digits: a 1, a second digit from 3 to 9, then nine more.
  return "1" + std::string(1, static_cast<char>('3' + draw.below(7))) + draw.digits(9);
}

std::string landline(Draw& draw) {
  const std::string_view area = draw.pick(kAreaCodes);
  // Three-digit area codes get eight digits and four-digit ones seven, so "010-" and "0755-"
  // numbers are both twelve characters.
  return std::string(area) + "-" + draw.digits(area.size() == 3 ? 8 : 7);
}

// Continues the company's own Draw, and company draws nothing after this call, so changing the
// draws here changes only contact values.
Contact makeContact(Draw& draw, const Company& company, int contactTemplate) {
  Contact c;
  // Only the third template can say nothing of the person: the other two
  // would leave the reader a later try that finds something else.
  if (contactTemplate != 2 || !draw.percent(10)) {
    std::string given(draw.pick(kGiven));
    if (draw.percent(50)) given += draw.pick(kGiven);
    c.person = withSpaceDirt(draw, draw.pick(kSurnames), given);
  }

  // Rolls 0 to 7 leave the mobile empty, 8 to 17 space it 3-4-4, 18 to 23 cut it to 7 to 10
  // digits, 24 to 28 use a landline, 29 to 32 a 400 number, 33 to 35 two mobiles joined by a
  // slash; the rest are plain.
  const int mobileKind = draw.below(100);
  if (mobileKind < 8) {
  } else if (mobileKind < 18) {
    const std::string m = mobileNumber(draw);
    // With eleven digits, substr(0, 3), substr(3, 4) and substr(7) give groups of 3, 4 and 4.
    c.mobile = m.substr(0, 3) + " " + m.substr(3, 4) + " " + m.substr(7);
  } else if (mobileKind < 24) {
    c.mobile = mobileNumber(draw).substr(0, static_cast<std::size_t>(7 + draw.below(4)));
  } else if (mobileKind < 29) {
    c.mobile = landline(draw);
  } else if (mobileKind < 33) {
    c.mobile = draw.percent(50) ? "400" + draw.digits(7) : "400-" + draw.digits(3) + "-" + draw.digits(4);
  } else if (mobileKind < 36) {
    c.mobile = mobileNumber(draw) + "/" + mobileNumber(draw);
  } else {
    c.mobile = mobileNumber(draw);
  }

  // 10% empty, 8% a mobile, 7% a landline with a space before its last four digits, the rest a
  // plain landline.
  const int telephoneKind = draw.below(100);
  if (telephoneKind < 10) {
  } else if (telephoneKind < 18) {
    c.telephone = mobileNumber(draw);
  } else if (telephoneKind < 25) {
    const std::string t = landline(draw);
    // "010-12345678" becomes "010-1234 5678".
    c.telephone = t.substr(0, t.size() - 4) + " " + t.substr(t.size() - 4);
  } else {
    c.telephone = landline(draw);
  }

  if (draw.percent(70)) c.fax = landline(draw);
  if (draw.percent(75)) {
    std::string user(draw.pick(kSyllables));
    user += draw.pick(kSyllables);
    c.email = user + draw.digits(draw.below(4)) + "@" + std::string(draw.pick(kMailHosts));
  }
  // A first digit from 1 to 9 followed by 4 to 9 more, so 5 to 10 digits with no leading zero.
  if (draw.percent(70)) c.qq = std::to_string(1 + draw.below(9)) + draw.digits(4 + draw.below(6));
  // 5% have no address; of the rest, 15 in 100 break the line with CR LF, 10 use a space and 5 a
  // full-width space.
  if (draw.percent(95)) {
    const std::string street = std::string(draw.pick(kStreets)) + std::to_string(1 + draw.below(300)) + "号";
    const std::string place = company.provinceName + company.cityName;
    const int roll = draw.below(100);
    if (roll < 15) {
      c.address = place + "\r\n" + street;
    } else if (roll < 25) {
      c.address = place + " " + street;
    } else if (roll < 30) {
      c.address = place + kFullWidthSpace + street;
    } else {
      c.address = place + street;
    }
  }
  return c;
}

// A few pages write a character as a reference: "&amp;" in a name, a
// numeric one in an address. Drawn apart from the company, so that every
// other value stays as it was.
void writeReferences(Draw draw, Company& c) {
  if (draw.percent(3)) {
    // The brand goes in just before the trade; if the trade is not found in the name, it goes at
    // the front.
    const std::size_t at = c.name.rfind(c.industry);
    c.name.insert(at == std::string::npos ? 0 : at, "&amp;" + std::string(draw.pick(kBrands)));
  }
  const std::string number = "号";
  // Only an address that ends in the street number is changed, and its last character is swapped
  // for a decimal or a hex reference, which decoded turns back into the same character.
  if (c.contact.address.ends_with(number) && draw.percent(4)) {
    c.contact.address.replace(c.contact.address.size() - number.size(), number.size(),
                              draw.percent(50) ? "&#21495;" : "&#x53F7;");
  }
}

// Characters GBK lacks, as rare characters stand in real names: beyond the
// Basic Multilingual Plane, in its CJK Extension A, and one that GB18030
// writes in two bytes GBK leaves empty.
const std::array<std::string_view, 8> kRareCharacters = {"𠮷", "𬌗", "𫖯", "𬍤", "𡒄", "𨱇", "㐀", "䶮"};

// About one name and one contact person in a hundred holds a rare
// character. Drawn apart from the company, as the references are.
void writeRareCharacters(Draw draw, Company& c) {
  // Inserts where writeReferences does, before the trade, or at the front when the trade is
  // absent.
  if (draw.percent(1)) {
    const std::size_t at = c.name.rfind(c.industry);
    c.name.insert(at == std::string::npos ? 0 : at, draw.pick(kRareCharacters));
  }
  if (!c.contact.person.empty() && draw.percent(1)) c.contact.person += draw.pick(kRareCharacters);
}

// A keyword holding any of these characters is neither put into a name nor wrapped in em tags.
bool htmlSafe(std::string_view text) { return text.find_first_of("<>&\"") == std::string_view::npos; }

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "" and "0" mean any; "1" to max a value; anything else matches nothing.
bool matchesLevel(const std::string& wanted, int value, int max) {
  if (wanted.empty() || wanted == "0") return true;
  // The two-character limit comes before stoi, so "123" is refused without being parsed, while
  // "05" passes as level 5.
  if (!isDigits(wanted) || wanted.size() > 2) return false;
  const int level = std::stoi(wanted);
  return level >= 1 && level <= max && level == value;
}

bool matchesProvince(const std::string& wanted, const std::string& code) {
  if (wanted.empty()) return true;
  // wanted is a list split on underscores: with "11_31" and code "31", the first piece fails and
  // the second matches. At the last piece find gives npos, and substr takes the rest.
  for (std::size_t from = 0;;) {
    const std::size_t end = wanted.find('_', from);
    if (wanted.substr(from, end - from) == code) return true;
    if (end == std::string::npos) return false;
    from = end + 1;
  }
}

bool matches(const Company& c, const Criteria& criteria) {
  // The city must equal the company's exactly; busmode is compared as a decimal string; isV other
  // than "" or "1" matches no company.
  return matchesProvince(criteria.province, c.provinceCode) && (criteria.city.empty() || criteria.city == c.cityCode) &&
         (criteria.busmode.empty() || criteria.busmode == std::to_string(c.busmode)) &&
         (criteria.isV.empty() || (criteria.isV == "1" && c.verified)) && matchesLevel(criteria.employ, c.employ, 9) &&
         matchesLevel(criteria.annulsale, c.annulsale, 8) && (criteria.cateid.empty() || criteria.cateid == c.cateid);
}

// Must agree with matches: when this holds, every company passes, so matches can skip building
// companies.
bool narrowsNothing(const Criteria& c) {
  auto any = [](const std::string& v) { return v.empty() || v == "0"; };
  return c.province.empty() && c.city.empty() && c.busmode.empty() && c.isV.empty() && any(c.employ) &&
         any(c.annulsale) && c.cateid.empty();
}

}  // namespace

Catalogue::Catalogue(std::uint64_t seed, std::map<std::string, int> pinnedCounts, std::set<std::string> withoutToken)
    : seed_(seed), pinned_(std::move(pinnedCounts)), withoutToken_(std::move(withoutToken)) {}

// Two lowercase hex digits per byte of the UTF-8 keyword, so a six-byte keyword gives a
// twelve-character token.
std::optional<std::string> Catalogue::tokenOf(const std::string& keyword) const {
  if (withoutSpaces(keyword).empty() || withoutToken_.contains(keyword)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const char c : keyword) {
    const auto byte = static_cast<unsigned char>(c);
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0F]);
  }
  return token;
}

std::optional<std::string> Catalogue::keywordOfToken(std::string_view token) {
  // A 2048-character limit caps a keyword at 1024 bytes. Uppercase hex is refused, since tokenOf
  // never writes it. Being static, this does not check withoutToken_.
  if (token.empty() || token.size() % 2 != 0 || token.size() > 2048) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string keyword;
  for (std::size_t i = 0; i < token.size(); i += 2) {
    const int hi = nibble(token[i]);
    const int lo = nibble(token[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    keyword.push_back(static_cast<char>(hi * 16 + lo));
  }
  return keyword;
}

int Catalogue::listingCount(const std::string& keyword) const {
  // A pinned count overrides the draw. Otherwise 8% of keywords have none, 42% have 1 to 400, 35%
  // have 400 to 4999 and 15% have 5000 to 29999.
  if (const auto pin = pinned_.find(keyword); pin != pinned_.end()) return pin->second;
  Draw draw(hashText(seed_, "count:" + keyword));
  const int roll = draw.below(100);
  if (roll < 8) return 0;
  if (roll < 50) return 1 + draw.below(400);
  if (roll < 85) return 400 + draw.below(4600);
  return 5000 + draw.below(25000);
}

std::uint64_t Catalogue::companyOfListing(const std::string& keyword, std::uint64_t keywordHash,
                                          std::uint32_t i) const {
  // Indexes below kPerPage never repeat, so the first page has no repeats. A repeat goes 1 to 200
  // places back, not below 0, and recurses, so it can land on an earlier repeat; each step lowers
  // the index, so the recursion ends.
  Draw draw(keywordHash ^ mix(i));
  // Now and then a company stands again further down the list.
  if (i >= kPerPage && draw.percent(2)) {
    const std::uint32_t back = 1 + static_cast<std::uint32_t>(draw.below(200));
    return companyOfListing(keyword, keywordHash, i > back ? i - back : 0);
  }
  // A few companies are listed under many keywords.
  if (draw.percent(4)) return 1 + draw.next() % kPopularCompanies;
  return kFirstOrdinaryCompany + draw.next() % kOrdinaryCompanies;
}

Company Catalogue::company(std::uint64_t number) const {
  // Fields are drawn in a fixed order from one Draw, so adding or moving a draw changes every
  // later field of every company.
  Draw draw(mix(seed_ ^ mix(number * 7919)));
  Company c;
  c.number = number;
  std::string prefix(draw.pick(kSyllables));
  prefix += draw.pick(kSyllables);
  if (draw.percent(10)) prefix += "-";
  c.id = prefix + std::to_string(number);

  const auto& regions = search::regionEntries();
  // Municipalities (entries 6 to 9) or a province with one of its cities.
  const bool municipality = draw.percent(15);
  const search::RegionEntry& region =
      regions[static_cast<std::size_t>(municipality ? 5 + draw.below(4) : 9 + draw.below(30))];
  c.provinceCode = region.code;
  c.provinceName = region.name;
  // 5% of companies in regions with cities get no city, and then their name starts with the
  // province.
  if (!region.cities.empty() && draw.percent(95)) {
    const search::City& city =
        region.cities[static_cast<std::size_t>(draw.below(static_cast<int>(region.cities.size())))];
    c.cityCode = city.code;
    c.cityName = city.name;
  }
  static constexpr std::array<int, 4> kModes = {1, 3, 5, 4};
  c.busmode = draw.pick(kModes);
  c.verified = draw.percent(60);
  c.employ = 1 + draw.below(9);
  c.annulsale = 1 + draw.below(8);
  const Category& category = draw.pick(kCategories);
  c.cateid = category.id;
  c.industry = draw.pick(kTrades);

  const std::string place = c.cityName.empty() ? c.provinceName : c.cityName;
  c.name = withSpaceDirt(draw, place, draw.pick(kBrands)) + c.industry + std::string(draw.pick(kSuffixes));
  c.contactTemplate = draw.below(3);
  c.contact = makeContact(draw, c, c.contactTemplate);
  // Their own Draws, from other multipliers, keep these rare changes from shifting any value drawn
  // above.
  writeReferences(Draw(mix(seed_ ^ mix(number * 104729))), c);
  writeRareCharacters(Draw(mix(seed_ ^ mix(number * 1299709))), c);
  return c;
}

std::string Catalogue::listingHtml(const Company& company, const std::string& keyword) const {
  std::string name = company.name;
  // Seeded by company and keyword, so a company shows the same name each time it is listed under
  // one keyword.
  Draw draw(hashText(seed_ ^ company.number, keyword));
  if (htmlSafe(keyword) && draw.percent(80)) {
    // The keyword goes in after the place and brand, before the trade.
    const std::size_t at = name.rfind(company.industry);
    name.insert(at == std::string::npos ? 0 : at, keyword);
  }
  // An empty keyword would match at every position and never end the loop below; an unsafe one is
  // returned unwrapped.
  if (keyword.empty() || !htmlSafe(keyword)) return name;
  std::string html;
  std::size_t from = 0;
  // Every place the keyword occurs gets wrapped, including any already in the company's own name.
  for (std::size_t at; (at = name.find(keyword, from)) != std::string::npos; from = at + keyword.size()) {
    html += name.substr(from, at - from) + "<em>" + keyword + "</em>";
  }
  return html + name.substr(from);
}

// A quarter of keywords have no categories. The rest collect distinct categories in the order
// their listings first show them.
std::vector<Category> Catalogue::categories(const std::string& keyword) const {
  std::vector<Category> found;
  Draw draw(hashText(seed_, "categories:" + keyword));
  if (draw.percent(25)) return found;
  const std::uint64_t keywordHash = hashText(seed_, keyword);
  const auto count = static_cast<std::uint32_t>(std::min(listingCount(keyword), static_cast<int>(kCategorySample)));
  for (std::uint32_t i = 0; i < count && found.size() < kMaxCategories; ++i) {
    const std::string cateid = company(companyOfListing(keyword, keywordHash, i)).cateid;
    const bool known = std::any_of(found.begin(), found.end(), [&](const Category& c) { return c.id == cateid; });
    if (known) continue;
    for (const Category& category : kCategories) {
      if (category.id == cateid) found.push_back(category);
    }
  }
  return found;
}

std::shared_ptr<const Catalogue::Matches> Catalogue::matches(const std::string& keyword,
                                                             const Criteria& criteria) const {
  const std::string key = keyword + '\n' + criteria.province + '\n' + criteria.city + '\n' + criteria.busmode + '\n' +
                          criteria.isV + '\n' + criteria.employ + '\n' + criteria.annulsale + '\n' + criteria.cateid;
  {
    // The lock covers only the lookup and the insert, so building a result does not block other
    // searches. Two threads may build the same key; emplace then keeps the first stored and this
    // call returns its own result.
    const std::lock_guard lock(cacheMutex_);
    if (const auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
  }
  auto result = std::make_shared<Matches>();
  const int count = listingCount(keyword);
  if (narrowsNothing(criteria)) {
    result->everyListing = true;
    result->count = count;
  } else {
    const std::uint64_t keywordHash = hashText(seed_, keyword);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
      if (site::matches(company(companyOfListing(keyword, keywordHash, i)), criteria)) result->listings.push_back(i);
    }
    result->count = static_cast<int>(result->listings.size());
  }
  const std::lock_guard lock(cacheMutex_);
  // Evicts the entry with the smallest key in map order, not the oldest.
  if (cache_.size() >= kCacheEntries) cache_.erase(cache_.begin());
  cache_.emplace(key, result);
  return result;
}

int Catalogue::resultCount(const std::string& keyword, const Criteria& criteria) const {
  return matches(keyword, criteria)->count;
}

std::vector<Listing> Catalogue::page(const std::string& keyword, const Criteria& criteria, int page) const {
  const std::shared_ptr<const Matches> found = matches(keyword, criteria);
  // Pages 0 and 1 both start at 0; page 3 starts at 80 and runs to 119, or to count if that is
  // smaller.
  const long first = static_cast<long>(std::max(page, 1) - 1) * kPerPage;
  std::vector<Listing> listings;
  const std::uint64_t keywordHash = hashText(seed_, keyword);
  for (long k = first; k < first + kPerPage && k < found->count; ++k) {
    // With everyListing, match k is listing k; otherwise it is the k-th listing that passed the
    // criteria.
    const auto i = found->everyListing ? static_cast<std::uint32_t>(k) : found->listings[static_cast<std::size_t>(k)];
    Company c = company(companyOfListing(keyword, keywordHash, i));
    std::string html = listingHtml(c, keyword);
    listings.push_back({std::move(c), std::move(html)});
  }
  return listings;
}

std::optional<Company> Catalogue::companyById(std::string_view id) const {
  std::size_t digits = id.size();
  while (digits > 0 && id[digits - 1] >= '0' && id[digits - 1] <= '9') --digits;
  const std::string_view number = id.substr(digits);
  if (number.empty() || number.size() > 9 || number.front() == '0') return std::nullopt;
  const std::uint64_t n = std::stoull(std::string(number));
  const bool listed =
      n <= kPopularCompanies || (n >= kFirstOrdinaryCompany && n < kFirstOrdinaryCompany + kOrdinaryCompanies);
  if (!listed) return std::nullopt;
  Company c = company(n);
  if (c.id != id) return std::nullopt;
  return c;
}

std::string withoutSpaces(std::string_view text) {
  return removeAll(removeAll(std::string(text), " "), kFullWidthSpace);
}

std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    // "&#" without a later ";" is copied as text.
    const std::size_t end = text.substr(at, 2) == "&#" ? text.find(';', at) : std::string_view::npos;
    if (text.substr(at, 5) == "&amp;") {
      out += '&';
      at += 5;
    } else if (end != std::string_view::npos) {
      const bool hex = text.substr(at, 3) == "&#x";
      const std::string digits(text.substr(at + (hex ? 3 : 2), end - at - (hex ? 3 : 2)));
      // "&#38;" gives code point 38, written back as "&".
      out += utf8(static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
      at = end + 1;
    } else {
      out += text[at++];
    }
  }
  return out;
}

Contact extracted(const Contact& written) {
  // Spaces and CR LF go before decoding, so a reference that decodes to a space survives. The
  // person loses "&nbsp;" instead of CR LF.
  auto clean = [](const std::string& value) { return decoded(removeAll(withoutSpaces(value), "\r\n")); };
  return {decoded(removeAll(withoutSpaces(written.person), "&nbsp;")),
          clean(written.mobile),
          clean(written.telephone),
          clean(written.fax),
          clean(written.email),
          clean(written.qq),
          clean(written.address)};
}

std::string shownName(const std::string& listingHtml) {
  // Tags go first, then spaces, then references are decoded.
  return decoded(withoutSpaces(removeAll(removeAll(listingHtml, "<em>"), "</em>")));
}

}  // namespace site
