/*
 * Checks how a contact page fills one company row, through a long-lived headless harvester.
 * setUpRow puts a single numbered row in the company grid and sets the number-swap box, the
 * strong-filter box and the six required-field boxes from a Case. The test then calls
 * parseContactPage on the GBK page for row 1 and reads cells back as UTF-8. A case either expects
 * cells 2 to 9, with ValidCount rising by one, or expects the whole row blanked, with
 * FilteredCount rising by one. The last test runs every contact template of a generated catalogue
 * against the contacts that site::extracted gives.
 */
#include "contacts/contact_parser.h"

#include <gtest/gtest.h>

#include "catalogue.h"
#include "headless_harvester.h"
#include "pages.h"

namespace {

using platform::gbkToUtf8;
using platform::utf8ToGbk;

// In thirdTries the name comes from the span after a line break and exactly this many spaces, not
// from the one after 30 spaces.
const std::string kSpaces31(31, ' ');

// Each field maps to a box that setUpRow sets on every case; a box not named in required is
// unchecked.
struct Settings {
  bool swap = false;
  bool strong = false;
  std::vector<const char*> required;  // names of the required-field boxes
};

// An empty row means the parse must blank all ten cells; nameBefore is the name cell written
// before the parse, and the blank-name case passes a half-width and a full-width space to get the
// page's name.
struct Case {
  const char* what;
  std::string page;  // UTF-8
  Settings settings;
  std::vector<std::string> row;  // cells 2 to 9 after the parse, UTF-8; empty: the row is blanked
  const char* nameBefore = "原名";
};

class ContactParserTest : public ::testing::Test {
 protected:
  // The row gets number "1", ID "id1" and the name in GBK; the parse addresses it as row 1 while
  // cellText reads it at index 0.
  void setUpRow(const Case& c) {
    app::MainWindow& main = system.main();
    main.Companies.clearRows();
    main.Companies.appendNumberedRow({"id1", utf8ToGbk(c.nameBefore)});
    system.ui.setChecked(system.control("选择框_手机电话识别"), c.settings.swap);
    system.ui.setChecked(system.control("选择框_手机号强过滤"), c.settings.strong);
    // All six boxes are set on every case, so a box that an earlier case required does not stay
    // checked.
    for (const char* box : {"选择框_联系人", "选择框_手机", "选择框_电话", "选择框_传真", "选择框_邮箱", "选择框_QQ"}) {
      // Names are compared by content, because required holds pointers that need not equal the
      // literals in this list.
      const bool required = std::find_if(c.settings.required.begin(), c.settings.required.end(), [&](const char* r) {
                              return std::string(r) == box;
                            }) != c.settings.required.end();
      system.ui.setChecked(system.ui.find(main.window, utf8ToGbk(box)), required);
    }
  }
  // With from 2 this gives the eight cells a Case lists; with from 0 it gives all ten, which a
  // blanked row must match as ten empty strings.
  std::vector<std::string> rowCells(int from) {
    std::vector<std::string> cells;
    for (int c = from; c < 10; ++c) cells.push_back(gbkToUtf8(system.main().Companies.cellText(0, c)));
    return cells;
  }

  // The harvester outlives each test, so its counters carry over; the cases compare differences,
  // not absolute counts.
  testing_support::HeadlessHarvester& system = testing_support::lasting<testing_support::HeadlessHarvester>();
};

TEST_F(ContactParserTest, FieldsTriesAndRules) {
  // Every field sits in its first-tried markup; spaces, full-width spaces and the line break are
  // dropped, the QQ number is the uin of the link, and the first strong tag gives the person.
  const std::string allFirstTries =
      "<meta content=\"页面公司联系方式\"><title>标题人:x</title><STRONG>张 三</STRONG><strong>第二</strong>"
      "<li>手机：<small> 130 0000 0001 </small></li><li>电话：<span>0755-1234　5678</span></li>"
      "<li>传真：<span>0755-8765</span></li><li>邮箱：<span>a@b.com</span></li>"
      "<a href=\"http://wpa.qq.com/msgrd?v=3&uin=12345&site=qq\">"
      "<li>地址： <span>广东省 深圳市\r\n南山区　科技园</span></li>";
  // No strong tag, so the person comes from the title before its colon; the mobile in the small
  // tag after an ASCII colon is skipped for the one after the break, and the telephone is the one
  // after the full-width colon.
  const std::string laterTries =
      "<html><TITLE>李四:某公司联系方式</TITLE><p>手机:<small>1</small></p><p>x</br>手机:139 1234 5678<br>"
      "<p>电话：010-1111</p><span>电话:021-2222</span>";
  // The name span is the one after 31 spaces; its inner space and &nbsp; are removed, giving 王五.
  const std::string thirdTries = ">\r\n" + std::string(30, ' ') + "<span>错人</span>>\r\n" + kSpaces31 +
                                 "<span>王 五&nbsp;</span><span>电话:021-2222</span>";
  // A minimal page with person 赵六 and only mobile and telephone, for the swap and strong-filter
  // cases.
  auto page = [](const std::string& mobile, const std::string& telephone) {
    return "<strong>赵六</strong>手机：<small>" + mobile + "</small>电话：<span>" + telephone + "</span>";
  };
  const Settings swap{.swap = true};
  const Settings strong{.strong = true};
  const Settings both{.swap = true, .strong = true};
  // Swap traces: a mobile starting with 0 or 4 goes to the telephone cell, a telephone starting
  // with 1 to the mobile cell, and two mobiles are exchanged. The strong filter keeps 11 bytes
  // starting with 1, or two such numbers joined by a slash. It drops "1300000000" at 10 bytes,
  // "013000000001" for its leading 0, and "1\r\n300000000" because the line break is no digit.
  // Under both settings, landlines in the mobile field are dropped or moved to an empty telephone
  // cell.
  const Case cases[] = {
      {"first tries",
       allFirstTries,
       {},
       {"原名", "张三", "13000000001", "0755-12345678", "0755-8765", "a@b.com", "12345", "广东省深圳市南山区科技园"}},
      {"second tries, ASCII colon is no full-width colon",
       laterTries,
       {},
       {"原名", "李四", "13912345678", "010-1111", "", "", "", ""}},
      {"third tries", thirdTries, {}, {"原名", "王五", "", "021-2222", "", "", "", ""}},
      {"references to spaces go as spaces do",
       "<strong>赵&#32;六</strong><li>地址： <span>广东省&nbsp;深圳市&#12288;南山区</span></li>",
       {},
       {"原名", "赵六", "", "", "", "", "", "广东省深圳市南山区"}},
      {"blank name cell takes the page's",
       allFirstTries,
       {},
       {"页面公司", "张三", "13000000001", "0755-12345678", "0755-8765", "a@b.com", "12345",
        "广东省深圳市南山区科技园"},
       " 　"},
      {"empty page, nothing required", "", {}, {"", "", "", "", "", "", "", ""}, ""},
      {"empty page, a field required", "", {.required = {"选择框_QQ"}}, {}},
      {"person and mobile required, no mobile", page("", "010-1"), {.required = {"选择框_联系人", "选择框_手机"}}, {}},
      {"fax not required, missing",
       page("13000000001", ""),
       {.required = {"选择框_手机"}},
       {"原名", "赵六", "13000000001", "", "", "", "", ""}},
      {"swap: mobile starts with 0",
       page("0100-0000000", "13000000001"),
       swap,
       {"原名", "赵六", "13000000001", "0100-0000000", "", "", "", ""}},
      {"swap: mobile starts with 4", page("4000000000", ""), swap, {"原名", "赵六", "", "4000000000", "", "", "", ""}},
      {"swap: telephone starts with 1",
       page("", "13000000001"),
       swap,
       {"原名", "赵六", "13000000001", "", "", "", "", ""}},
      {"swap: nothing to swap",
       page("13000000001", "01000000000"),
       swap,
       {"原名", "赵六", "13000000001", "01000000000", "", "", "", ""}},
      {"swap: two mobiles",
       page("13000000001", "13000000002"),
       swap,
       {"原名", "赵六", "13000000002", "13000000001", "", "", "", ""}},
      // The exchange never puts a telephone where the strong filter drops it.
      {"swap: two landlines stay",
       page("0755-6389741", "0512-8628666"),
       swap,
       {"原名", "赵六", "0755-6389741", "0512-8628666", "", "", "", ""}},
      {"swap: a 400 number and a landline stay",
       page("4000407317", "010-26679891"),
       swap,
       {"原名", "赵六", "4000407317", "010-26679891", "", "", "", ""}},
      {"swap: a 400 number and a mobile in the telephone field",
       page("4000407317", "13000000001"),
       swap,
       {"原名", "赵六", "13000000001", "4000407317", "", "", "", ""}},
      {"swap and strong: two landlines keep the telephone",
       page("0755-6389741", "0512-8628666"),
       both,
       {"原名", "赵六", "", "0512-8628666", "", "", "", ""}},
      {"swap and strong: a 400 number and a landline keep the landline",
       page("4000407317", "010-26679891"),
       both,
       {"原名", "赵六", "", "010-26679891", "", "", "", ""}},
      {"swap and strong: a landline with no telephone moves there",
       page("0755-6389741", ""),
       both,
       {"原名", "赵六", "", "0755-6389741", "", "", "", ""}},
      {"swap off",
       page("0100-0000000", "13000000001"),
       {},
       {"原名", "赵六", "0100-0000000", "13000000001", "", "", "", ""}},
      {"strong: 10 bytes", page("1300000000", ""), strong, {"原名", "赵六", "", "", "", "", "", ""}},
      {"strong: 11 bytes", page("13000000001", ""), strong, {"原名", "赵六", "13000000001", "", "", "", "", ""}},
      {"strong: starts with 0", page("013000000001", ""), strong, {"原名", "赵六", "", "", "", "", "", ""}},
      {"strong: two numbers",
       page("13000000001/13000000002", ""),
       strong,
       {"原名", "赵六", "13000000001/13000000002", "", "", "", "", ""}},
      {"swap then strong",
       page("0100-0000000", "13000000001"),
       both,
       {"原名", "赵六", "13000000001", "0100-0000000", "", "", "", ""}},
      {"strong empties, then mobile required", page("1300", ""), {.strong = true, .required = {"选择框_手机"}}, {}},
      {"line breaks alone are no required mobile", page("\r\n", "010-1"), {.required = {"选择框_手机"}}, {}},
      {"strong: a line break is no digit",
       page("1\r\n300000000", ""),
       strong,
       {"原名", "赵六", "", "", "", "", "", ""}},
  };
  // Counters are read just before each parse because earlier cases have already moved them.
  for (const Case& c : cases) {
    setUpRow(c);
    const int valid = system.state().ValidCount;
    const int filtered = system.state().FilteredCount;
    // The parser reads GBK, so each UTF-8 page is converted first.
    system.harvester.Contacts.parseContactPage(utf8ToGbk(c.page), 1);
    // A blanked row loses its number and ID too, and counts only as filtered.
    if (c.row.empty()) {
      EXPECT_EQ(rowCells(0), std::vector<std::string>(10)) << c.what;
      EXPECT_EQ(system.state().FilteredCount, filtered + 1) << c.what;
      EXPECT_EQ(system.state().ValidCount, valid) << c.what;
    } else {
      // A kept row keeps its number cell and counts only as valid.
      EXPECT_EQ(rowCells(2), c.row) << c.what;
      EXPECT_EQ(rowCells(0)[0], "1") << c.what;
      EXPECT_EQ(system.state().ValidCount, valid + 1) << c.what;
      EXPECT_EQ(system.state().FilteredCount, filtered) << c.what;
    }
  }
}

// Row 5 does not exist in the grid; the parse writes nothing, yet still counts one valid row.
TEST_F(ContactParserTest, RowOutsideTheGridStillCounts) {
  const int valid = system.state().ValidCount;
  system.harvester.Contacts.parseContactPage(utf8ToGbk("<strong>x</strong>"), 5);
  EXPECT_EQ(system.state().ValidCount, valid + 1);
  EXPECT_EQ(system.main().Companies.rowCount(), 0);
}

TEST_F(ContactParserTest, ReadsEveryTemplateOfTheStandInSite) {
  // One keyword with 120 listings; pages 1 to 3 of 40 listings each cover them all.
  const site::Catalogue catalogue(3, {{"五金", 120}}, {});
  // With both boxes off, the numbers stay as the extracted contact gives them.
  system.ui.setChecked(system.control("选择框_手机电话识别"), false);
  system.ui.setChecked(system.control("选择框_手机号强过滤"), false);
  for (int n = 1; n <= 3; ++n) {
    for (const site::Listing& listing : catalogue.page("五金", {}, n)) {
      system.main().Companies.clearRows();
      // An empty name cell makes the parser take the page's name, which must equal the company
      // name without spaces and decoded.
      system.main().Companies.appendNumberedRow({listing.company.id, ""});
      system.harvester.Contacts.parseContactPage(utf8ToGbk(site::contactPage(listing.company, "search.localhost:1")),
                                                 1);
      const site::Contact truth = site::extracted(listing.company.contact);
      EXPECT_EQ(rowCells(2), (std::vector<std::string>{site::decoded(site::withoutSpaces(listing.company.name)),
                                                       truth.person, truth.mobile, truth.telephone, truth.fax,
                                                       truth.email, truth.qq, truth.address}))
          << listing.company.id << " template " << listing.company.contactTemplate;
    }
  }
}

}  // namespace
