/*
 * Finds the site's token for a keyword and lets the user pick one of its main-industry categories.
 * probeKeyword takes the probe slot from runs_.beginProbe, fetches the probe page through
 * fetchPageWithTries, and releases the slot with endProbe. It reads the token and the industry
 * block with readProbePage, and when the block lists categories it runs the modal picker. The
 * picker's accept is the only place that sets CategoryId.
 */
#include "search/keyword_probe.h"

#include "net/fetcher.h"
#include "net/text_rules.h"
#include "platform/codepage.h"
#include "search/page_tries.h"

namespace search {

using platform::window::Event;
using platform::window::Kind;

ProbePage readProbePage(const std::string& page) {
  return {net::textBetween(page, "s-", "."), net::textBetween(page, "主营行业"_gbk, "经营模式"_gbk)};
}

// Only the business-model marker is checked, so a search page without a token still counts as the
// probe page.
bool isProbePage(const std::string& page) { return net::findText(page, "经营模式"_gbk) > 0; }

std::vector<Category> readCategories(const std::string& industryBlock) {
  std::vector<std::string> pieces = net::splitText(industryBlock, "cateid");
  // The first piece lies before the first "cateid" and holds no category, so dropping it leaves
  // one piece per category; a block without "cateid" gives none.
  if (!pieces.empty()) pieces.erase(pieces.begin());
  std::vector<Category> categories;
  for (const std::string& piece : pieces) {
    // The id runs from "=" to the next quote and the name from the link text to "<": a piece
    // `=123" … external nofollow">Name<` gives {123, Name}.
    categories.push_back({net::textBetween(piece, "=", "\""), net::textBetween(piece, "external nofollow\">", "<")});
  }
  return categories;
}

std::optional<std::string> KeywordProbe::probeKeyword(const std::string& keywordText) {
  const std::shared_ptr<std::atomic<bool>> stopped = runs_.beginProbe();
  // A null flag means a run or another probe holds the slot; the controls and CategoryId are left
  // as they are.
  if (!stopped) return std::nullopt;
  runs_.disableStartControls(true);
  const Fetched fetched = fetchPageWithTries(runs_, net::probeAddress(site_, keywordText),
                                             {.proxy = site_.proxy,
                                              .timeoutSeconds = state_.RequestTimeout,
                                              .completeOnly = true,
                                              .retries = site_.pageRetries},
                                             isProbePage, {site_.deferredTries, site_.retryPauseMs}, *stopped);
  runs_.endProbe();
  // A stopped probe leaves lastAnswer_ and CategoryId as they were.
  if (*stopped) return std::nullopt;
  lastAnswer_ = fetched.last;
  const ProbePage probe = readProbePage(fetched.page);
  // Emptied first, so a picker closed without accept, or a page with no categories, keeps no
  // category from an earlier keyword.
  state_.CategoryId.set("");
  if (net::findText(probe.industryBlock, "cateid") > 0) runPicker(probe.industryBlock);
  runs_.disableStartControls(false);
  // The token is empty when no try gave the page, because fetched.page is empty then.
  return probe.slug;
}

// The category picker: built over the probe's industry block, destroyed by
// its accept or when closed otherwise.
void KeywordProbe::runPicker(const std::string& industryBlock) {
  // The handlers capture these locals by reference, and the picker is destroyed before this
  // function returns.
  window::Ui& ui = ui_;
  app::RunState& state = state_;
  const window::Rect owner = ui.rect(owner_);
  // The picker is centred on the owner: an owner at x 100 and 400 wide gives x = 100 + (400 − 144)
  // / 2 = 228.
  const window::Handle picker = ui.createWindow(
      "主营行业选择"_gbk, {owner.x + (owner.width - 144) / 2, owner.y + (owner.height - 66) / 2, 144, 66},
      "主营行业选择"_gbk, owner_);
  ui.add(Kind::Label, picker, "标签3"_gbk, {1, 21, 142, 44});  // background, behind the rest
  const auto 标签5 = ui.add(Kind::Label, picker, "标签5"_gbk, {1, 1, 142, 20}, "主营行业选择"_gbk);
  const auto 标签2 = ui.add(Kind::Label, picker, "标签2"_gbk, {1, 22, 142, 17}, "共识别到主营0请选择"_gbk);
  const auto 组合框1 = ui.add(Kind::ComboBox, picker, "组合框1"_gbk, {7, 39, 104, 20});
  const auto 标签1 = ui.add(Kind::Label, picker, "标签1"_gbk, {113, 39, 24, 20}, "√"_gbk);

  // Picker creation.
  const std::vector<Category> categories = readCategories(industryBlock);
  ui.clearEntries(组合框1);
  ui.addEntry(组合框1, "所有"_gbk);
  ui.setText(标签2, "共识别到主营"_gbk + std::to_string(categories.size()) + ",请选择"_gbk);
  std::vector<std::string> categoryIds;
  for (const Category& category : categories) {
    categoryIds.push_back(category.id);
    ui.addEntry(组合框1, category.name);
  }
  ui.select(组合框1, 0);

  // Entry 0 is "所有" and entry k ≥ 1 maps to categoryIds[k − 1]. Any other index, such as no
  // selection, clears CategoryId.
  ui.on(标签1, Event::LeftPress, [&ui, &state, picker, 组合框1, categoryIds] {
    const int k = ui.selected(组合框1);
    const bool category = k >= 1 && k <= static_cast<int>(categoryIds.size());
    state.CategoryId.set(category ? categoryIds[static_cast<std::size_t>(k - 1)] : "");
    ui.destroy(picker);
  });
  ui.setLook(标签5, window::Look::TitleBar);
  ui.on(标签5, Event::LeftPress, [&ui, picker] { ui.beginSystemMove(picker); });
  ui.runModal(picker);
  // This covers a picker closed other than by its accept, which has already destroyed it.
  ui.destroy(picker);
}

}  // namespace search
