// The Win32 shell through the real window system (under Wine in CI): the main
// window's controls at their places, a grid of 100,000 rows filled from many
// threads, posted and timed calls, user input, a modal window and moves, and
// what the program's resources give its windows.

#include "platform/win32/win32_shell.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/run_state.h"
#include "platform/codepage.h"
#include "status_states.h"

namespace {

namespace window = platform::window;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Only a frozen interface stalls this long, however loaded the machine.
constexpr auto kFreeze = std::chrono::seconds(15);

std::string gbkOf(const std::wstring& text) {
  const std::string bytes(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
  return platform::fromWide(bytes, platform::kCodePageGbk, true);
}

std::wstring textOf(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return text;
}

std::wstring classOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The screen's resolution: the window layer's pixels are those of 96 dpi,
// and the shell draws them at this one (a second run of these tests is at 144).
int screenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

int onScreen(int pixels) { return MulDiv(pixels, screenDpi(), 96); }

// Where a rectangle of the layer lies on the screen: its edges scaled.
window::Rect onScreen(const window::Rect& r) {
  const int x = onScreen(r.x), y = onScreen(r.y);
  return {x, y, onScreen(r.x + r.width) - x, onScreen(r.y + r.height) - y};
}

// Where the window system has a control, in its holder's coordinates.
window::Rect placeOf(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

class Win32ShellTest : public ::testing::Test {
 protected:
  Win32ShellTest() {
    shell.attach(ui);
    main.create();
    settle();
  }
  void SetUp() override { ASSERT_NE(shell.hwnd(main.window), nullptr) << "no window: Wine has no display"; }
  window::Handle control(const char* nameUtf8) { return ui.find(main.window, platform::utf8ToGbk(nameUtf8)); }
  HWND hwnd(const char* nameUtf8) { return shell.hwnd(control(nameUtf8)); }
  void settle(int ms = 300) { shell.pause(ms); }
  bool processUntil(const std::function<bool()>& done) {
    shell.processEventsUntil(done, steady_clock::now() + kFreeze);
    return done();
  }

  window::Win32Shell shell;
  window::Ui ui{shell, shell};
  app::RunState state;
  app::MainWindow main{ui, state, {}};
};

TEST_F(Win32ShellTest, MainWindowAndItsControlsStandAtTheirPlaces) {
  HWND mainWindow = shell.hwnd(main.window);
  ASSERT_TRUE(IsWindowVisible(mainWindow));
  RECT placed;
  GetWindowRect(mainWindow, &placed);
  const window::Rect r = ui.rect(main.window);
  EXPECT_EQ((window::Rect{placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top}),
            onScreen(r));
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(mainWindow, GWL_STYLE));
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION) << "the window has a frame of the window system";

  struct Case {
    const char* name;
    const wchar_t* windowClass;
  };
  const Case cases[] = {
      {"按钮_开始公司", L"Button"},   {"编辑框_关键词", L"Edit"}, {"组合框3", L"ComboBox"},
      {"选择框_执照审核", L"Button"}, {"分组框1", L"Button"},     {"编辑框_线程", L"Edit"},  // in the group box
      {"标签1", L"Static"},           {"图片框1", L"Static"},     {"超级列表框1", WC_LISTVIEWW},
      {"状态条1", STATUSCLASSNAMEW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const window::Handle handle = control(c.name);
    HWND shown = shell.hwnd(handle);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(_wcsicmp(classOf(shown).c_str(), c.windowClass), 0) << gbkOf(classOf(shown));
    EXPECT_TRUE(IsWindowVisible(shown));
    const window::ControlState s = ui.state(handle);
    const window::Rect at = placeOf(shown);
    if (s.kind == window::Kind::StatusBar) {
      // Along the bottom of its window, across its width.
      EXPECT_EQ(at, onScreen(window::Rect{0, r.height - s.rect.height, r.width, s.rect.height}));
      continue;
    }
    const window::Rect expected = onScreen(s.rect);
    EXPECT_EQ(at.x, expected.x);
    EXPECT_EQ(at.y, expected.y);
    EXPECT_EQ(at.width, expected.width);
    // A drop-down list counts its open list too.
    if (s.kind != window::Kind::ComboBox) {
      EXPECT_EQ(at.height, expected.height);
    }
    if (s.kind == window::Kind::Button || s.kind == window::Kind::CheckBox || s.kind == window::Kind::GroupBox) {
      EXPECT_EQ(gbkOf(textOf(shown)), s.text);
    }
  }
  EXPECT_EQ(SendMessageW(hwnd("组合框3"), CB_GETCOUNT, 0, 0), ui.entryCount(control("组合框3")));
}

// A picture of width by height pixels that paint fills in on a background of
// colour background, as 0x00RRGGBB.
std::vector<DWORD> picture(int width, int height, COLORREF background, const std::function<void(HDC)>& paint) {
  BITMAPINFO info{};
  info.bmiHeader = {.biSize = sizeof(BITMAPINFOHEADER),
                    .biWidth = width,
                    .biHeight = -height,
                    .biPlanes = 1,
                    .biBitCount = 32,
                    .biCompression = BI_RGB};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ was = SelectObject(dc, bitmap);
  RECT all{0, 0, width, height};
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  paint(dc);
  GdiFlush();
  std::vector<DWORD> pixels(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + width * height);
  SelectObject(dc, was);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

// The columns from the first to the last of a picture's rectangle where it
// differs from another, the faintest edge of a glyph included. {0, -1} when
// nowhere.
std::pair<int, int> differingColumns(const std::vector<DWORD>& a, const std::vector<DWORD>& b, int stride,
                                     const RECT& r) {
  std::pair<int, int> columns{0, -1};
  for (int x = r.left; x < r.right; ++x) {
    for (int y = r.top; y < r.bottom; ++y) {
      const auto at = static_cast<std::size_t>(y * stride + x);
      if ((a[at] & 0xffffff) == (b[at] & 0xffffff)) continue;
      if (columns.second < 0) columns.first = x;
      columns.second = x;
      break;
    }
  }
  return columns;
}

// Whether the control drew anything but its face in column x of rectangle r.
bool decorated(const std::vector<DWORD>& picture, int stride, const RECT& r, int x, COLORREF face) {
  const DWORD faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  for (int y = r.top; y < r.bottom; ++y) {
    if ((picture[static_cast<std::size_t>(y * stride + x)] & 0xffffff) != faceRgb) return true;
  }
  return false;
}

// Every part of the status bar shows its whole text, in every state of a long
// harvest, at the window's fixed size: the ink of each part's text as the
// control paints it spans as many columns as the same text painted alone in
// the same font, and stands clear of what the control draws around it (the
// part's edges, the gap to the next part, the grip), the bar's own edge
// included: a glyph that touches an edge reads as cut.
TEST_F(Win32ShellTest, EveryStatusTextFitsItsPart) {
  HWND bar = hwnd("状态条1");
  RECT client{};
  GetClientRect(bar, &client);
  const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(bar, WM_GETFONT, 0, 0));
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const auto paintBar = [&] {
    return picture(client.right, client.bottom, face, [&](HDC dc) {
      SendMessageW(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    });
  };
  // The gap between parts, which the control leaves between their edges.
  int borders[3] = {};
  ASSERT_TRUE(SendMessageW(bar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders)));
  for (const status_states::State& s : status_states::all()) {
    SCOPED_TRACE(s.name);
    status_states::show(s, state, main.Status, ui.now());
    settle(100);
    std::vector<std::wstring> texts;
    for (int part = 0; part < 11; ++part) {
      std::wstring text(LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, part, 0)), L'\0');
      SendMessageW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text.data()));
      texts.push_back(text);
    }
    const std::vector<DWORD> shown = paintBar();
    // The same parts without their texts.
    for (int part = 0; part < 11; ++part) SendMessageW(bar, SB_SETTEXTW, part, reinterpret_cast<LPARAM>(L""));
    const std::vector<DWORD> blank = paintBar();
    for (int part = 0; part < 11; ++part)
      SendMessageW(bar, SB_SETTEXTW, part, reinterpret_cast<LPARAM>(texts[part].c_str()));
    RECT previous{};
    for (int part = 0; part < 11; ++part) {
      RECT at{};
      SendMessageW(bar, SB_GETRECT, part, reinterpret_cast<LPARAM>(&at));
      if (part > 0) EXPECT_GE(at.left, previous.right + borders[2]) << "part " << part;
      previous = at;
      EXPECT_LE(at.right, client.right) << "part " << part << " goes past the bar";
      at.right = std::min(at.right, client.right);
      const auto [shownFirst, shownLast] = differingColumns(shown, blank, client.right, at);
      const int wide = 2 * client.right;
      const auto paintText = [&](const std::wstring& text) {
        return picture(wide, client.bottom, face, [&](HDC dc) {
          HGDIOBJ was = SelectObject(dc, font);
          SetBkMode(dc, TRANSPARENT);
          SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
          RECT all{0, at.top, wide, at.bottom};
          DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &all,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
          SelectObject(dc, was);
        });
      };
      const auto [first, last] =
          differingColumns(paintText(texts[part]), paintText(L""), wide, {0, 0, wide, client.bottom});
      EXPECT_EQ(shownLast - shownFirst, last - first) << gbkOf(texts[part]) << " in part " << part;
      if (shownLast < shownFirst) continue;
      // The ink, and a column of the face on either side of it, over nothing
      // the control draws (its edges, separators and grip) and inside the bar.
      EXPECT_LT(shownLast + 1, client.right) << gbkOf(texts[part]) << " in part " << part << " meets the bar's edge";
      for (int x = std::max(shownFirst - 1, 0); x <= std::min<int>(shownLast + 1, client.right - 1); ++x) {
        EXPECT_FALSE(decorated(blank, client.right, at, x, face))
            << gbkOf(texts[part]) << " in part " << part << " meets the control's drawing at column " << x;
      }
    }
  }
}

// The taskbar button shows what the window layer says of the run, through
// ITaskbarList3 (where Wine has one), and a call for attention flashes it.
TEST_F(Win32ShellTest, TheTaskbarButtonShowsTheRunAndFlashes) {
  using State = window::Progress::State;
  using Call = window::Win32Shell::ButtonCall;
  std::vector<Call> calls;
  shell.onButtonCall = [&calls](const Call& call) { calls.push_back(call); };
  HWND w = shell.hwnd(main.window);
  struct Case {
    window::Progress progress;
    std::vector<std::pair<Call::Kind, unsigned long long>> made;
  };
  const Case cases[] = {
      {{State::Running, 250}, {{Call::Kind::ProgressState, TBPF_NORMAL}, {Call::Kind::ProgressValue, 250}}},
      {{State::Paused, 300}, {{Call::Kind::ProgressState, TBPF_PAUSED}, {Call::Kind::ProgressValue, 300}}},
      {{State::Failed, 1000}, {{Call::Kind::ProgressState, TBPF_ERROR}, {Call::Kind::ProgressValue, 1000}}},
      {{State::None, 0}, {{Call::Kind::ProgressState, TBPF_NOPROGRESS}}},
      {{State::None, 0}, {}},  // no change, no call
  };
  for (const Case& c : cases) {
    calls.clear();
    ui.setProgress(main.window, c.progress);
    settle(50);
    std::vector<std::pair<Call::Kind, unsigned long long>> made;
    for (const Call& call : calls) {
      made.emplace_back(call.kind, call.value);
      EXPECT_EQ(call.hwnd, w);
      EXPECT_TRUE(SUCCEEDED(call.result)) << std::hex << call.result;
    }
    EXPECT_EQ(made, shell.hasTaskbarList() ? c.made : decltype(made){}) << static_cast<int>(c.progress.state);
  }
  calls.clear();
  ui.alert(main.window);
  settle(50);
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].kind, Call::Kind::Flash);
  EXPECT_EQ(calls[0].hwnd, w);
  EXPECT_EQ(calls[0].value, static_cast<unsigned long long>(FLASHW_TRAY | FLASHW_TIMERNOFG));
}

// What the executable's resources give: the controls of Common Controls 6
// (the manifest) and the program's icon on every window of its own.
TEST_F(Win32ShellTest, WindowsShowTheProgramsIconAndControlsComeFromCommonControls6) {
  // The library by that name as the process's manifest has it: version 6
  // lives among the side-by-side assemblies, the classic one in the system folder.
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(controls, path, MAX_PATH);
  FreeLibrary(controls);
  std::wstring lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
  EXPECT_NE(lower.find(L"microsoft.windows.common-controls_"), std::wstring::npos) << gbkOf(path);

  const window::Handle other = ui.createWindow("other", {10, 10, 200, 100}, "other", main.window);
  ui.setVisible(other, true);
  settle();
  for (const window::Handle shown : {main.window, other}) {
    HWND w = shell.hwnd(shown);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), 0);
  }
  ui.destroy(other);
}

TEST_F(Win32ShellTest, ControlsDrawChineseWithAFontThatHasIt) {
  HWND button = hwnd("按钮_开始公司");
  auto* font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  HDC dc = GetDC(button);
  HGDIOBJ was = SelectObject(dc, font);
  const std::wstring chinese = L"采集公司";
  std::vector<WORD> glyphs(chinese.size());
  GetGlyphIndicesW(dc, chinese.c_str(), static_cast<int>(chinese.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, was);
  ReleaseDC(button, dc);
  for (const WORD glyph : glyphs) EXPECT_NE(glyph, 0xffff) << "a caption's character has no glyph in the font";
  EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 12);
}

TEST_F(Win32ShellTest, GridShowsAHundredThousandRowsAppendedFromManyThreadsWhileTheInterfaceRuns) {
  constexpr int kThreads = 8;
  constexpr int kRowsEach = 12'500;
  HWND grid = hwnd("超级列表框1");
  auto finished = std::make_shared<std::atomic<int>>(0);
  for (int t = 0; t < kThreads; ++t) {
    std::thread([this, finished, t] {
      for (int i = 0; i < kRowsEach; ++i) main.Companies.appendNumberedRow({"id" + std::to_string(t), "company"});
      ++*finished;
    }).detach();
  }
  auto last = steady_clock::now();
  auto longestStall = steady_clock::duration::zero();
  const bool shown = processUntil([&] {
    const auto now = steady_clock::now();
    longestStall = std::max(longestStall, now - last);
    last = now;
    return *finished == kThreads && ListView_GetItemCount(grid) == kThreads * kRowsEach;
  });
  ASSERT_TRUE(shown) << ListView_GetItemCount(grid) << " rows shown";
  EXPECT_LT(longestStall, kFreeze);
  // The view asks the window layer for a row's text as it shows it.
  wchar_t text[64] = {};
  ListView_GetItemText(grid, kThreads * kRowsEach - 1, 0, text, 64);
  EXPECT_EQ(gbkOf(text), ui.cell(main.Companies.handle(), kThreads * kRowsEach - 1, 0));
  main.Companies.clearRows();
  ASSERT_TRUE(processUntil([&] { return ListView_GetItemCount(grid) == 0; }));
}

TEST_F(Win32ShellTest, PostedCallsRunOnTheInterfaceThreadInOrderAndTimedOnesNoSooner) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 500;
  std::vector<std::vector<int>> ran(kThreads);
  std::atomic<int> count = 0;
  std::atomic<bool> offThread = false;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        shell.post([&, t, i] {
          if (!shell.isInterfaceThread()) offThread = true;
          ran[static_cast<std::size_t>(t)].push_back(i);
          ++count;
        });
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(processUntil([&] { return count == kThreads * kCalls; }));
  EXPECT_FALSE(offThread);
  for (const std::vector<int>& calls : ran) EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));

  const window::Millis due = shell.now() + 100;
  window::Millis ranAt = 0;
  shell.postAt(due, [&] { ranAt = shell.now(); });
  ASSERT_TRUE(processUntil([&] { return ranAt != 0; }));
  EXPECT_GE(ranAt, due);
}

TEST_F(Win32ShellTest, ACallWaitingInALoopOfItsOwnLeavesLaterCallsToThatLoop) {
  // As a question asked from a worker waits in its dialog's loop.
  bool later = false;
  bool sawLater = false;
  shell.post([&] { sawLater = processUntil([&] { return later; }); });
  shell.post([&] { later = true; });
  ASSERT_TRUE(processUntil([&] { return later; }));
  EXPECT_TRUE(sawLater);
}

TEST_F(Win32ShellTest, UserInputReachesTheWindowLayerAndTheShellsOwnChangesDoNot) {
  int typed = 0;
  const window::Handle keyword = control("编辑框_关键词");
  ui.on(keyword, window::Event::TextChanged, [&] { ++typed; });

  SetWindowTextW(hwnd("编辑框_关键词"), L"钢管");
  EXPECT_EQ(ui.text(keyword), platform::utf8ToGbk("钢管"));
  EXPECT_EQ(typed, 1);
  ui.setText(keyword, platform::utf8ToGbk("阀门"));
  settle(100);
  EXPECT_EQ(textOf(hwnd("编辑框_关键词")), L"阀门");
  EXPECT_EQ(typed, 1) << "the program's own text came back as typed";
  // What GBK lacks stays in the box as typed, as GB18030's four-byte sequences.
  SetWindowTextW(hwnd("编辑框_关键词"), L"\U00020BB7\U0001F600pump");
  EXPECT_EQ(ui.text(keyword), "\x95\x34\xB2\x35\x94\x39\xFC\x36pump");
  settle(100);
  EXPECT_EQ(textOf(hwnd("编辑框_关键词")), L"\U00020BB7\U0001F600pump");

  const window::Handle box = control("选择框_执照审核");
  const bool wasChecked = ui.checked(box);
  SendMessageW(hwnd("选择框_执照审核"), BM_CLICK, 0, 0);
  EXPECT_EQ(ui.checked(box), !wasChecked);
  settle(100);
  EXPECT_EQ(SendMessageW(hwnd("选择框_执照审核"), BM_GETCHECK, 0, 0), wasChecked ? BST_UNCHECKED : BST_CHECKED);

  HWND combo = hwnd("组合框4");
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(ui.selected(control("组合框4")), 2);
}

TEST_F(Win32ShellTest, AModalWindowDisablesItsOwnerUntilEscapeClosesIt) {
  const window::Rect r = ui.rect(main.window);
  const window::Handle picker = ui.createWindow("picker", {r.x + 20, r.y + 20, 144, 66}, "picker", main.window);
  ui.add(window::Kind::ComboBox, picker, "list", {7, 39, 104, 20});
  bool ownerDisabled = false;
  ui.loop().postAt(shell.now() + 200, [&] {
    ownerDisabled = !IsWindowEnabled(shell.hwnd(main.window));
    SendMessageW(shell.hwnd(picker), WM_KEYDOWN, VK_ESCAPE, 0);
  });
  ui.runModal(picker);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_FALSE(ui.exists(picker));
  EXPECT_TRUE(IsWindowEnabled(shell.hwnd(main.window)));
}

TEST_F(Win32ShellTest, AMoveByTheWindowSystemIsReportedOnceAndTheProgramsOwnMoveIsNotReportedBack) {
  int moves = 0;
  ui.on(main.window, window::Event::Moved, [&] { ++moves; });
  HWND mainWindow = shell.hwnd(main.window);
  const window::Rect r = ui.rect(main.window);

  SetWindowPos(mainWindow, nullptr, onScreen(r.x + 30), onScreen(r.y + 20), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  settle(100);
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(ui.rect(main.window).x, r.x + 30);
  EXPECT_EQ(ui.rect(main.window).y, r.y + 20);

  ui.move(main.window, r.x, r.y);
  settle(100);
  EXPECT_EQ(moves, 2) << "the layer's own Moved only";
  RECT placed;
  GetWindowRect(mainWindow, &placed);
  EXPECT_EQ(placed.left, onScreen(r.x));
  EXPECT_EQ(placed.top, onScreen(r.y));
}

}  // namespace
