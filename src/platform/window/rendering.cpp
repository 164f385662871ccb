/*
 * Implements the shared drawing rules. Most of it is pure functions that map a look to colours and
 * alignment, reshape label text and save-dialog filters, and fit status-bar parts into a bar.
 * ChangeBatch is the one stateful piece. Any thread adds changed handles to it under its mutex,
 * and it posts at most one flush to the loop at a time. The flush hands the gathered set to the
 * sync callback on the interface thread.
 */
#include "platform/window/rendering.h"

#include <algorithm>

namespace platform::window {

std::optional<Colour> controlColour(Look look, bool hovered) {
  switch (look) {
    case Look::TitleBar:
      return palette::kTitle;
    case Look::TitleButton:
      return hovered ? palette::kTitleHover : palette::kTitle;
    case Look::CloseButton:
      // A close button turns red only under the mouse; at rest it has the same title colour as the
      // other title buttons.
      return hovered ? palette::kCloseHover : palette::kTitle;
    case Look::Cover:
      return palette::kCover;
    case Look::Plain:
    case Look::Strip:
      break;
  }
  return std::nullopt;
}

std::optional<Colour> windowColour(Look look) {
  return look == Look::Strip ? std::optional(palette::kStrip) : std::nullopt;
}

bool lightsUp(Look look) { return look == Look::TitleButton || look == Look::CloseButton; }

bool whiteText(Look look) { return look == Look::TitleBar || lightsUp(look); }

Alignment labelAlignment(Look look, std::string_view text) {
  if (look != Look::Plain && look != Look::Cover) return Alignment::Centred;
  return text.find('\n') != std::string_view::npos ? Alignment::TopLeft : Alignment::MiddleLeft;
}

std::u16string labelText(std::u16string_view text) {
  std::u16string shown;
  shown.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'\r') continue;
    // For example "a b\r\n" becomes "a", an en space, "b", "\n".
    shown += c == u' ' ? u'\x2002' : c;
  }
  return shown;
}

std::vector<FileType> fileTypes(std::string_view filter) {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i < filter.size(); ++i) {
    const char c = filter[i];
    if (c == '|') {
      parts.push_back(std::move(part));
      part.clear();
      continue;
    }
    part += c;
    // A byte of 0x80 or more starts a two-byte GBK character, so its trail byte is copied along
    // unexamined and a "|" in that position stays inside the part. Bytes after the last "|" are
    // never collected: "Text|*.txt|All|*.*|" gives two types, "Text|*.txt" gives none.
    if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < filter.size()) part += filter[++i];
  }
  std::vector<FileType> types;
  // Parts pair up as name and pattern; an odd name left at the end is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) types.push_back({parts[i], parts[i + 1]});
  return types;
}

std::vector<int> statusPartWidths(const std::vector<int>& widths, int barWidth,
                                  const std::function<int(std::size_t part)>& textWidth) {
  std::vector<int> need, taken;
  int total = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    need.push_back(textWidth(i) + kStatusTextPadding + (i > 0 ? kStatusPartGap : 0));
    if (widths[i] < 0) need.back() = std::max(need.back(), kStretchMinimum);
    taken.push_back(std::max(widths[i], need.back()));
    total += taken.back();
  }
  // With widths {200, -1}, texts 50 and 30 wide and a bar of 250, the needs are 56 and 100 and the
  // total is 300. The last part has nothing spare, so the first gives back 50, leaving {150, 100}.
  for (std::size_t i = widths.size(); i-- > 0 && total > barWidth;) {
    const int given = std::min(total - barWidth, taken[i] - need[i]);
    taken[i] -= given;
    total -= given;
  }
  const auto stretching = std::ranges::find_if(widths, [](int width) { return width < 0; });
  // Only the first stretching part takes the leftover room.
  if (stretching != widths.end() && total < barWidth) taken[stretching - widths.begin()] += barWidth - total;
  return taken;
}

ChangeBatch::ChangeBatch(Loop& loop, std::function<void(const std::set<Handle>&)> sync)
    : loop_(loop), sync_(std::move(sync)) {}

void ChangeBatch::changed(Handle handle) {
  {
    const std::lock_guard lock(mutex_);
    if (shownGrids_.contains(handle)) return;
    dirty_.insert(handle);
    if (posted_) return;
    posted_ = true;
  }
  // The flush is posted after the lock is released, and only by the notice that found no flush
  // pending.
  loop_.post([this] { flush(); });
}

void ChangeBatch::flush() {
  std::set<Handle> dirty;
  {
    const std::lock_guard lock(mutex_);
    // The set is swapped out so that sync runs without the lock. Notices arriving during sync
    // gather afresh and post a new flush.
    dirty.swap(dirty_);
    posted_ = false;
  }
  if (!dirty.empty()) sync_(dirty);
}

void ChangeBatch::gridShown(Handle grid) {
  const std::lock_guard lock(mutex_);
  shownGrids_.insert(grid);
}

void ChangeBatch::forget(Handle handle) {
  const std::lock_guard lock(mutex_);
  shownGrids_.erase(handle);
}

}  // namespace platform::window
