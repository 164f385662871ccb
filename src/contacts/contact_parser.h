#pragma once
// Reads a company's contact page into its row of the company grid, under the
// user's field rules.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/run_state.h"
#include "app/tables.h"

namespace contacts {

namespace window = platform::window;

// What a contact page yields, each field from the first of its tries that
// found something, spaces removed, then its character references decoded.
// name is the company name the page states.
struct ContactPage {
  std::string name, person, mobile, telephone, fax, email, qq, address;
};
ContactPage readContactPage(const std::string& page);
// Whether an answer is a company's contact page, whatever contacts it holds:
// the page states whose contact details it gives.
bool isContactPage(const std::string& page);

// The field rules of the settings group.
struct FieldRules {
  bool swapNumbers = false;   // 号码识别交换
  bool strongMobile = false;  // 手机强过滤
  // Required: person, mobile, telephone, fax, e-mail, QQ.
  std::array<bool, 6> required{};
};
// Cells 3 to 9 of the row (person … address) after the rules, or nothing when
// a required field is empty and the row is to be blanked.
std::optional<std::vector<std::string>> applyFieldRules(ContactPage page, const FieldRules& rules);

class ContactParser {
 public:
  // The rules are read from controls.
  ContactParser(const window::Ui& ui, app::RunState& state, app::CompanyTable& companies,
                app::FieldRuleControls controls)
      : ui_(ui), state_(state), companies_(companies), controls_(controls) {}

  // The rules as the check boxes read now. Any thread.
  FieldRules currentRules() const;

  // Fills row rowNumber (1-based) of the company grid from page (GBK), or
  // blanks it when a required field is empty. Counts it valid or filtered. Any
  // thread.
  void parseContactPage(const std::string& page, int rowNumber);
  // The same for the company companyId: only while the row's ID cell reads
  // exactly that, so that a row that moved meanwhile never gets another
  // company's contacts; nothing is written or counted otherwise.
  void parseContactPage(const std::string& page, int rowNumber, const std::string& companyId);
  // Empties all ten cells of the row; the row itself stays.
  void clearCompanyRow(int rowNumber);
  // Gives row rowNumber (1-based) the mark `mark` after its serial in place
  // of any it had (CompanyTable::failedMark, closedMark, or empty for none),
  // only while its ID cell reads companyId. Any thread.
  void mark(int rowNumber, const std::string& companyId, const std::string& mark);

 private:
  void parse(const std::string& page, int rowNumber, const std::string* companyId);
  // Writes cells from firstColumn on, when given only while the row holds companyId.
  bool write(int row, int firstColumn, const std::vector<std::string>& cells, const std::string* companyId);

  const window::Ui& ui_;
  app::RunState& state_;
  app::CompanyTable& companies_;
  const app::FieldRuleControls controls_;
};

}  // namespace contacts
