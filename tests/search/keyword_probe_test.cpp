/*
 * Drives the keyword probe of a headless harvester against a local HTTP server that answers
 * /search with one of three fixed pages, chosen by the wd parameter. Each test first queues a
 * picker handler with acceptEntry or driver.onNextModal and then calls probe, so the handler is
 * already set when the probe opens its modal category picker. The handler records what the picker
 * shows and makes the user's choice. The tests then check the returned slug, the request target
 * the server recorded and the CategoryId left in the harvester's state.
 */
#include "search/keyword_probe.h"

#include <gtest/gtest.h>

#include "headless_harvester.h"
#include "local_servers.h"

namespace {

using platform::gbkToUtf8;
using platform::utf8ToGbk;
using testing_support::HeadlessHarvester;
using testing_support::HttpServer;

// Probe pages written apart from the site, with traps around every marker.
const std::string kThreeCategories =
    "<html><body><p>token: <a href=\"/s-abc123.html\">x</a> more s-text.</p>"
    "<div>主营行业：<a href=\"/s-abc123.html?cateid=101\" rel=\"external nofollow\">机械</a>"
    "<a href=\"/x?cateid=202\" rel=\"external nofollow\">电子</a>"
    "<a href=\"/x?cateid=303\" rel=\"external nofollow\"></a></div>"
    "<div>经营模式：<a href=\"/x?cateid=999\" rel=\"external nofollow\">不算</a></div></body></html>";
const std::string kNoBlock =
    "<html><body><a href=\"/S-Token9.html\">x</a><div>经营模式：cateid=1\"</div></body></html>";
const std::string kNoToken = "<html><body>没有找到相关结果</body></html>";

class KeywordProbeTest : public ::testing::Test {
 protected:
  KeywordProbeTest()
      : server([this](httplib::Server& s) {
          s.Get("/search", [this](const httplib::Request& q, httplib::Response& r) {
            // The status strip's probes come at any time; only the keyword's count here.
            // WinINet sends the probe's GBK bytes percent-encoded.
            if (q.target != "/search?wd=\xB9\xAB\xCB\xBE" && q.target != "/search?wd=%B9%AB%CB%BE")
              targets.push_back(q.target);
            // "none" gets a page with a token but no industry block, "lost" gets a page with no
            // token, and any other word gets the page with three categories.
            const std::string wd = q.get_param_value("wd");
            r.set_content(wd == "none"   ? kNoBlock
                          : wd == "lost" ? kNoToken
                                         : kThreeCategories,
                          "text/html; charset=utf-8");
          });
        }),
        system(testing_support::lasting<HeadlessHarvester>(
            net::Site{"127.0.0.1:" + std::to_string(server.port()), ".shop.localhost:1"})) {}

  std::string probe(const std::string& keywordUtf8) {
    // The keyword goes in as GBK and the slug comes back converted to UTF-8; a probe that yields
    // no value reads as "".
    return gbkToUtf8(system.harvester.Probe.probeKeyword(utf8ToGbk(keywordUtf8)).value_or(""));
  }
  std::string shownOf(platform::window::Handle picker, const char* name) {
    return gbkToUtf8(system.ui.text(system.ui.find(picker, utf8ToGbk(name))));
  }
  // Picks entry k of the picker and presses its "√".
  void acceptEntry(int k) {
    // Runs inside the picker while the probe is still in progress, which is why the start button
    // must read as disabled here and enabled again after probe returns.
    system.driver.onNextModal([this, k](platform::window::Handle picker) {
      auto& ui = system.ui;
      EXPECT_FALSE(ui.enabled(system.control("按钮_开始公司"))) << "start controls are disabled during the probe";
      EXPECT_EQ(ui.state(picker).owner, system.main().window);
      EXPECT_EQ(ui.rect(picker).width, 144);
      EXPECT_EQ(ui.rect(picker).height, 66);
      // The label and entries are copied before the selection, so they show what the picker
      // offered, not what the choice changed.
      pickerLabel = shownOf(picker, "标签2");
      const auto combo = ui.find(picker, utf8ToGbk("组合框1"));
      entries = ui.state(combo).entries;
      // Entry k is chosen as a user would, and then the "标签1" control is pressed as the accept
      // button.
      ui.userSelect(combo, k);
      ui.userPress(ui.find(picker, utf8ToGbk("标签1")));
    });
  }

  std::vector<std::string> targets;
  HttpServer server;
  // Members are initialised in declaration order: targets before server, because the server's
  // handler appends to it, and server before system, because the site address is built from
  // server.port().
  HeadlessHarvester& system;
  std::string pickerLabel;
  std::vector<std::string> entries;
};

TEST_F(KeywordProbeTest, PickerOffersTheBlocksCategoriesAndAcceptSetsTheChosenId) {
  acceptEntry(2);
  // The slug is the text between "s-" and "." in the first link, "abc123"; the lowercase "s-text."
  // later in the paragraph does not compete with it.
  EXPECT_EQ(probe("LED灯"), "abc123");
  // Requests for the status strip's fixed word are kept out of targets, so the last target is the
  // keyword's own request.
  EXPECT_EQ(targets.back(), "/search?wd=LED%E7%81%AF");
  // Only the anchors between 主营行业 and 经营模式 count, so the cateid=999 link is left out and 3
  // categories are shown.
  EXPECT_EQ(pickerLabel, "共识别到主营3,请选择");
  // Entry 0 is "所有", and entry k is category k-1; the third anchor has no text, so its entry is an
  // empty string.
  EXPECT_EQ(entries, (std::vector<std::string>{utf8ToGbk("所有"), utf8ToGbk("机械"), utf8ToGbk("电子"), ""}));
  // Entry 2 is the second category, 电子, whose link carries cateid=202.
  EXPECT_EQ(system.state().CategoryId.get(), "202");
  EXPECT_TRUE(system.ui.enabled(system.control("按钮_开始公司")));
  EXPECT_TRUE(system.ui.enabled(system.control("编辑框_线程"))) << "the settings group is enabled again";

  // A second probe starts with CategoryId empty; accepting "所有" keeps it so.
  acceptEntry(0);
  // Entry 0 means all categories, so CategoryId stays empty.
  EXPECT_EQ(probe("LED灯"), "abc123");
  EXPECT_EQ(system.state().CategoryId.get(), "");
  // Entry 3 is the nameless anchor, whose id 303 is still taken from its href.
  acceptEntry(3);
  probe("x");
  EXPECT_EQ(system.state().CategoryId.get(), "303") << "an entry without a name still has its id";
}

TEST_F(KeywordProbeTest, ClosingThePickerWithoutAcceptLeavesNoCategory) {
  acceptEntry(1);
  probe("x");
  ASSERT_EQ(system.state().CategoryId.get(), "101");
  // The picker is destroyed without the accept button being pressed; the probe still returns its
  // slug, but the CategoryId of 101 set by the earlier probe is cleared.
  system.driver.onNextModal([this](platform::window::Handle picker) { system.ui.destroy(picker); });
  EXPECT_EQ(probe("x"), "abc123");
  EXPECT_EQ(system.state().CategoryId.get(), "");
}

TEST_F(KeywordProbeTest, PageWithoutCategoriesOrToken) {
  acceptEntry(1);
  probe("x");
  // kNoBlock has a cateid after 经营模式 but no 主营行业 before it, so there is no block to offer, and
  // CategoryId ends up empty.
  EXPECT_EQ(probe("none"), "Token9") << "the token begins at the first s- in any letter case";
  EXPECT_EQ(system.state().CategoryId.get(), "");
  // The no-token page yields no slug, which probe reads as "".
  EXPECT_EQ(probe("lost"), "");
  // None of the probes above leaves a message in driver.messages.
  EXPECT_TRUE(system.driver.messages.empty());
}

}  // namespace
