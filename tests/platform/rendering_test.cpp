// The rules both shells draw by, on the headless driver.

#include "platform/window/rendering.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/codepage.h"
#include "platform/headless/headless_driver.h"

namespace {

namespace window = platform::window;
using window::Look;

TEST(Rendering, LabelsShowBlanksHalfACharacterWideAndPlaceTheirText) {
  EXPECT_EQ(window::labelText(u"线程 数\r\n 超时"), u"线程\u2002数\n\u2002超时");
  EXPECT_EQ(window::labelAlignment(Look::TitleBar, "a\nb"), window::Alignment::Centred);
  EXPECT_EQ(window::labelAlignment(Look::Plain, "a\r\nb"), window::Alignment::TopLeft);
  EXPECT_EQ(window::labelAlignment(Look::Cover, "ab"), window::Alignment::MiddleLeft);
}

TEST(Rendering, FileTypesComeInPairsAndABarInsideACharacterSeparatesNothing) {
  // 亅 is 0x81 0x7C in GBK: its second byte is a "|".
  const std::string bar = platform::utf8ToGbk("亅");
  ASSERT_EQ(bar, "\x81|");
  struct Case {
    std::string filter;
    std::vector<window::FileType> types;
  };
  const Case cases[] = {
      {"CSV|*.csv|Excel|*.xlsx|", {{"CSV", "*.csv"}, {"Excel", "*.xlsx"}}},
      {bar + "|*.csv|", {{bar, "*.csv"}}},
      {"CSV|*.csv|Excel|", {{"CSV", "*.csv"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(window::fileTypes(c.filter), c.types) << c.filter;
}

TEST(Rendering, StatusPartsAreNeverNarrowerThanTheirTexts) {
  // The room around a text, and the gap before every part but the first.
  constexpr int pad = window::kStatusTextPadding, gap = window::kStatusPartGap;
  struct Case {
    int barWidth;
    std::vector<int> textWidths;
    std::vector<int> taken;
  };
  const Case cases[] = {
      {600, {50, 50, 50}, {100, 400, 100}},                           // the stretching part takes the rest
      {300, {50, 50, 50}, {100, window::kStretchMinimum, 100}},       // never less than its minimum
      {500, {50, 300, 50}, {100, 300 + pad + gap, 100 - pad - gap}},  // nor than its text: the right end gives
      {400 + 3 * pad + 2 * gap,
       {50, 300, 50},
       {50 + pad, 300 + pad + gap, 50 + pad + gap}},                          // every part gives its spare room
      {400, {150, 50, 20}, {150 + pad, 150 - pad, 100}},                      // a fixed part's text takes room
      {300, {200, 200, 200}, {200 + pad, 200 + pad + gap, 200 + pad + gap}},  // too much text: the bar cuts the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        window::statusPartWidths({100, -1, 100}, c.barWidth, [&](std::size_t part) { return c.textWidths[part]; }),
        c.taken)
        << c.barWidth << " " << c.textWidths[1];
  }
}

TEST(Rendering, ChangesFromManyThreadsComeOncePerTurnAndGridsOnScreenAreLeftToTheirTimer) {
  window::HeadlessDriver driver;
  std::vector<std::set<window::Handle>> syncs;
  window::ChangeBatch changes(driver, [&](const std::set<window::Handle>& dirty) { syncs.push_back(dirty); });
  constexpr window::Handle kGrid = 9;
  changes.gridShown(kGrid);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&changes] {
      for (int i = 0; i < 1000; ++i) changes.changed(1 + i % 3);
      changes.changed(kGrid);
    });
  }
  for (std::thread& thread : threads) thread.join();
  driver.processPending();
  EXPECT_EQ(syncs, (std::vector<std::set<window::Handle>>{{1, 2, 3}}));

  changes.forget(kGrid);
  changes.changed(kGrid);
  changes.flush();
  driver.processPending();
  EXPECT_EQ(syncs.back(), (std::set<window::Handle>{kGrid})) << "a grid gone from the screen is synced again";
  EXPECT_EQ(syncs.size(), 2U) << "what flush took is not synced again";
}

}  // namespace
