/*
 * Turns a company's contact page into cells of its row in the company grid. readContactPage pulls
 * each field from the page text, applyFieldRules cleans the numbers and applies the check-box
 * rules, and parse joins the two: it fills the name cell if blank, then writes the seven contact
 * cells from the Person column on, or blanks the whole row. With a companyId, every write goes
 * through setCellsWhere, so it lands only while the row's ID cell still names that company, and
 * the counters move only when something was written.
 */
#include "contacts/contact_parser.h"

#include <utility>

#include "net/text_rules.h"
#include "platform/codepage.h"

namespace contacts {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// The first try whose value is not empty; later tries are not made.
template <typename... Tries>
std::string firstOf(Tries... tries) {
  std::string value;
  ((value.empty() ? (void)(value = tries()) : (void)0), ...);
  return value;
}

bool startsWith(const std::string& text, char c) { return !text.empty() && text.front() == c; }

}  // namespace

ContactPage readContactPage(const std::string& page) {
  auto between = [&page](const std::string& left, const std::string& right) {
    return net::removeAllSpaces(net::textBetween(page, left, right));
  };
  ContactPage c;
  c.name = net::removeText(between("<meta content=\"", "联系方式"_gbk), kCrLf);
  c.person =
      firstOf([&] { return between("<strong>", "</strong>"); }, [&] { return between("<title>", ":"); },
              [&] { return net::removeText(between(">\r\n                               <span>", "<"), "&nbsp;"); });
  c.mobile =
      firstOf([&] { return between("手机：<small>"_gbk, "</small>"); }, [&] { return between("</br>手机:"_gbk, "<"); });
  c.telephone = firstOf([&] { return between("电话：<span>"_gbk, "</span>"); },
                        [&] { return between("<p>电话："_gbk, "<"); }, [&] { return between("<span>电话:"_gbk, "<"); });
  c.fax = between("传真：<span>"_gbk, "<");
  c.email = between("邮箱：<span>"_gbk, "<");
  c.qq = between("&uin=", "&");
  c.address = net::removeText(between("地址： <span>"_gbk, "</span>"), kCrLf);
  // A reference that stands for a space ("&nbsp;", "&#12288;") goes as the
  // written spaces went.
  for (std::string* value : {&c.name, &c.person, &c.mobile, &c.telephone, &c.fax, &c.email, &c.qq, &c.address}) {
    *value = net::removeAllSpaces(net::decodeReferences(*value));
  }
  return c;
}

std::optional<std::vector<std::string>> applyFieldRules(ContactPage c, const FieldRules& rules) {
  // Line breaks go before the rules read a value: a value of line breaks alone
  // is empty, and a mobile's digits are what the strong filter counts.
  std::string* const values[] = {&c.person, &c.mobile, &c.telephone, &c.fax, &c.email, &c.qq, &c.address};
  for (std::string* value : values) *value = net::removeText(*value, kCrLf);
  // The exchange never moves a telephone into the mobile column, where the
  // strong filter would drop it: it is made only when it brings a mobile
  // there, or when the telephone column is empty.
  const bool swapAsked = startsWith(c.mobile, '0') || startsWith(c.telephone, '1') || startsWith(c.mobile, '4');
  if (rules.swapNumbers && swapAsked && (startsWith(c.telephone, '1') || c.telephone.empty())) {
    std::swap(c.mobile, c.telephone);
  }
  // A mobile is kept only when it starts with '1' and has at least 11 characters, so "1381234" is
  // cleared.
  if (rules.strongMobile && (!startsWith(c.mobile, '1') || c.mobile.size() < 11)) c.mobile.clear();
  // Same order as FieldRules::required; address is not in it and so is never required.
  const std::string* const required[] = {&c.person, &c.mobile, &c.telephone, &c.fax, &c.email, &c.qq};
  for (std::size_t k = 0; k < rules.required.size(); ++k) {
    if (rules.required[k] && required[k]->empty()) return std::nullopt;
  }
  std::vector<std::string> cells;
  // Seven cells, person through address, in the order of values, which is the column order from
  // CompanyTable::Person on.
  for (std::string* value : values) cells.push_back(std::move(*value));
  return cells;
}

bool isContactPage(const std::string& page) { return net::findText(page, "联系方式"_gbk) > 0; }

FieldRules ContactParser::currentRules() const {
  const window::Ui& ui = ui_;
  const app::FieldRuleControls& b = controls_;
  return {.swapNumbers = ui.checked(b.选择框_手机电话识别),
          .strongMobile = ui.checked(b.选择框_手机号强过滤),
          .required = {ui.checked(b.选择框_联系人), ui.checked(b.选择框_手机), ui.checked(b.选择框_电话),
                       ui.checked(b.选择框_传真), ui.checked(b.选择框_邮箱), ui.checked(b.选择框_QQ)}};
}

// Ten empty cells from column 0, with no ID check, so the write always happens.
void ContactParser::clearCompanyRow(int rowNumber) { write(rowNumber - 1, 0, std::vector<std::string>(10), nullptr); }

void ContactParser::parseContactPage(const std::string& page, int rowNumber) { parse(page, rowNumber, nullptr); }

void ContactParser::parseContactPage(const std::string& page, int rowNumber, const std::string& companyId) {
  parse(page, rowNumber, &companyId);
}

void ContactParser::mark(int rowNumber, const std::string& companyId, const std::string& mark) {
  const std::string serial = companies_.cellText(rowNumber - 1, app::CompanyTable::Serial);
  const std::string_view old = app::CompanyTable::markOf(serial);
  // An unchanged mark costs no write.
  if (old == mark) return;
  // The serial cell is taken to end with the old mark. Its length is cut off and the new mark
  // appended, so "12" plus failedMark becomes "12" again for an empty mark.
  companies_.setCellsWhere(rowNumber - 1, app::CompanyTable::Id, companyId, app::CompanyTable::Serial,
                           {serial.substr(0, serial.size() - old.size()) + mark});
}

bool ContactParser::write(int row, int firstColumn, const std::vector<std::string>& cells,
                          const std::string* companyId) {
  app::CompanyTable& companies = companies_;
  // With no ID to check, the write always happens and counts as done.
  if (!companyId) {
    companies.setCells(row, firstColumn, cells);
    return true;
  }
  return companies.setCellsWhere(row, app::CompanyTable::Id, *companyId, firstColumn, cells);
}

void ContactParser::parse(const std::string& page, int rowNumber, const std::string* companyId) {
  const int row = rowNumber - 1;
  const ContactPage contact = readContactPage(page);
  // A name already in the grid is never overwritten by the page's.
  if (net::isBlank(companies_.cellText(row, app::CompanyTable::Name))) {
    write(row, app::CompanyTable::Name, {contact.name}, companyId);
  }
  const std::optional<std::vector<std::string>> cells = applyFieldRules(contact, currentRules());
  if (!cells) {
    // A blanked row counts as filtered only if the ID check let the write through.
    if (write(row, 0, std::vector<std::string>(10), companyId)) ++state_.FilteredCount;
    return;
  }
  if (write(row, app::CompanyTable::Person, *cells, companyId)) ++state_.ValidCount;
}

}  // namespace contacts
