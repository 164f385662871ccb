#pragma once
// The keyword probe: the site's token for a keyword, and its main-industry
// categories offered in a modal picker.

#include <optional>
#include <string>
#include <vector>

#include "app/run_control.h"
#include "app/run_state.h"
#include "net/site.h"

namespace search {

namespace window = platform::window;

// What the probe page says: the keyword's token and the block of categories.
struct ProbePage {
  std::string slug;
  std::string industryBlock;
};
ProbePage readProbePage(const std::string& page);
// Whether an answer is the site's probe page: a search page, which always
// offers the business models, with a token or without.
bool isProbePage(const std::string& page);

struct Category {
  std::string id;
  std::string name;
};
// The categories of an industry block, in the order the picker lists them.
std::vector<Category> readCategories(const std::string& industryBlock);

class KeywordProbe {
 public:
  // owner: the window that owns the picker (the main window).
  KeywordProbe(window::Ui& ui, app::RunState& state, app::RunControl& runs, const net::Site& site, window::Handle owner)
      : ui_(ui), state_(state), runs_(runs), site_(site), owner_(owner) {}

  // Fetches the probe page for keywordText (GBK, as typed) and returns the
  // site's token for it, empty when there is none. Empties CategoryId, and
  // when the page offers categories shows the picker modally; its accept sets
  // CategoryId. The start controls are disabled meanwhile. Nothing when the
  // user stopped it, or when a run or another probe is under way. Interface
  // thread.
  std::optional<std::string> probeKeyword(const std::string& keywordText);
  // What the last probe's last try was answered.
  net::AnswerKind lastAnswer() const { return lastAnswer_; }

 private:
  void runPicker(const std::string& industryBlock);

  window::Ui& ui_;
  app::RunState& state_;
  app::RunControl& runs_;
  const net::Site& site_;
  const window::Handle owner_;
  net::AnswerKind lastAnswer_ = net::AnswerKind::NoAnswer;
};

}  // namespace search
