#pragma once
// The rules by which every shell draws the window layer: its colours, how a
// label shows its text, the file types of a save dialog, the widths of a
// status bar's parts, and one sync per turn of the loop. A shell turns them
// into its toolkit's calls and keeps no rule of its own. Any thread unless
// said otherwise.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/loop.h"
#include "platform/window/ui.h"

namespace platform::window {

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Colour&) const = default;
};

// The program's own colours: its title bars, what lights up under the mouse
// there, the cover of a sliding window and the docked strip.
namespace palette {
inline constexpr Colour kTitle{0x1d, 0x5c, 0x96};
inline constexpr Colour kTitleHover{0x3a, 0x78, 0xb5};
inline constexpr Colour kCloseHover{0xd9, 0x36, 0x3e};
inline constexpr Colour kTitleText{0xff, 0xff, 0xff};
inline constexpr Colour kCover{0xe9, 0xef, 0xf6};
inline constexpr Colour kStrip{0xdf, 0xe9, 0xf5};
}  // namespace palette

// The colour a control of this look fills itself with, under the mouse or
// not; nothing where it shows what lies behind it.
std::optional<Colour> controlColour(Look look, bool hovered);
// A window's own colour; nothing where it has the system's face.
std::optional<Colour> windowColour(Look look);
// Whether a control of this look lights up under the mouse.
bool lightsUp(Look look);
// Whether its text is white, standing on a title colour.
bool whiteText(Look look);

enum class Alignment { Centred, TopLeft, MiddleLeft };
// Captions of the program's own looks are centred; a text of several lines
// starts at the top left, one line at the left in the middle.
Alignment labelAlignment(Look look, std::string_view text);

// A label's text as shown (UTF-16): labels place their captions with blanks
// half a character wide, as the layout was drawn, and an en space is exactly
// that wide in any font; a CR shows nothing.
std::u16string labelText(std::u16string_view text);

struct FileType {
  std::string name, pattern;  // GBK
  bool operator==(const FileType&) const = default;
};
// The file types of a save dialog's "Name|pattern|" list, in order. A "|"
// that is the second byte of a two-byte GBK character separates nothing; a
// name without its pattern at the end is no type.
std::vector<FileType> fileTypes(std::string_view filter);

// Room a status bar's part leaves around its text, and the gap between it and
// the part before it: what the Win32 status control draws beside a text (its
// edges, its inset and a clear column before the next edge) at 96 dpi.
inline constexpr int kStatusTextPadding = 6;
inline constexpr int kStatusPartGap = 2;
// Room for the longest short message a run writes in the stretching part.
inline constexpr int kStretchMinimum = 100;
// The width each part takes in a bar of barWidth, given the parts' widths
// (-1 stretches) and how wide each part's text is. No part is narrower than
// its text: a part whose text outgrows its width takes the room, and parts
// with room to spare beyond their texts give it back, the rightmost first,
// until the parts fit the bar; the stretching part takes what is left. Only
// when all the texts together are wider than the bar do the last parts give
// way at its right edge.
std::vector<int> statusPartWidths(const std::vector<int>& widths, int barWidth,
                                  const std::function<int(std::size_t part)>& textWidth);

// Gathers the window layer's change notices, from any thread, so that a
// shell brings each changed control up to date once per turn of its loop,
// however many notices came. Notices of a grid on screen are dropped: the
// shell's refresh timer brings grids up to date in batches, so that many
// threads appending rows never flood the interface.
class ChangeBatch {
 public:
  // sync runs on the interface thread with the controls changed since it
  // last ran, each once.
  ChangeBatch(Loop& loop, std::function<void(const std::set<Handle>&)> sync);
  ChangeBatch(const ChangeBatch&) = delete;
  ChangeBatch& operator=(const ChangeBatch&) = delete;

  // Any thread.
  void changed(Handle handle);
  // Interface thread: runs sync now with what has gathered.
  void flush();
  // Any thread: a grid that shows on screen from now on, or no longer.
  void gridShown(Handle grid);
  void forget(Handle handle);

 private:
  Loop& loop_;
  std::function<void(const std::set<Handle>&)> sync_;
  std::mutex mutex_;
  std::set<Handle> dirty_;
  std::set<Handle> shownGrids_;
  bool posted_ = false;
};

}  // namespace platform::window
