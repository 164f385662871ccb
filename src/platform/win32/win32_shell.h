#pragma once
// Renders the window layer with Win32 windows and common controls and feeds
// user input back into it. The thread that constructs the shell is the
// interface thread. It holds no behaviour of its own.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/window/loop.h"
#include "platform/window/rendering.h"
#include "platform/window/ui.h"

namespace Gdiplus {
class Bitmap;
}
struct ITaskbarList3;

namespace platform::window {

class Win32Shell final : public Loop, public Renderer {
 public:
  // Sets up the common controls, the program font (12-pixel CJK) and the
  // emblem. Interface thread.
  Win32Shell();
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;
  ~Win32Shell() override;
  // The window layer this shell renders; call once, before any window exists.
  void attach(Ui& ui);
  // Runs the message loop until WM_QUIT and returns its code.
  int run();

  // Loop
  void post(std::function<void()> call) override;
  void postAt(Millis due, std::function<void()> call) override;
  Millis now() const override;
  void processEventsUntil(const std::function<bool()>& done, SteadyTime deadline) override;
  void processPendingEvents() override;
  void pause(Millis ms) override;
  bool isInterfaceThread() const override;

  // Renderer
  void changed(Handle handle) override;
  Answer message(Handle owner, const std::string& text, const std::string& title, MessageKind kind) override;
  std::optional<SaveChoice> saveFile(Handle owner, const SaveDialog& dialog) override;
  void runModal(Handle window, const std::function<bool()>& closed) override;
  void beginSystemMove(Handle window) override;
  void minimize(Handle window) override;
  void alert(Handle window) override;
  void openUrl(const std::string& url) override;
  Size screenSize() const override;
  std::string desktopFolder() const override;

  // The window showing a control, for tests and screenshots.
  HWND hwnd(Handle handle) const;
  // Whether the taskbar's list (ITaskbarList3) was created: without it the
  // button shows no progress.
  bool hasTaskbarList() const { return taskbar_ != nullptr; }
  // Each call the shell makes for a window's taskbar button, as it makes it:
  // ITaskbarList3's SetProgressState (value: the TBPFLAG) and
  // SetProgressValue (value: the share done, of 1000), and FlashWindowEx
  // (value: its flags), with the call's result. For tests; interface thread.
  struct ButtonCall {
    enum class Kind { ProgressState, ProgressValue, Flash };
    Kind kind;
    HWND hwnd;
    unsigned long long value;
    HRESULT result;
  };
  std::function<void(const ButtonCall&)> onButtonCall;

 private:
  // What the shell shows for one control, as it last applied it.
  struct View {
    HWND hwnd = nullptr;
    Kind kind = Kind::Label;
    Handle parent = 0;
    Handle window = 0;
    WNDPROC original = nullptr;  // the control class's own procedure
    Rect rect;
    bool visible = false;
    int zOrder = 0;
    Look look = Look::Plain;
    std::wstring text;
    std::vector<std::string> entries;
    // Grids
    std::vector<Column> columns;
    std::uint64_t version = 0;
    std::uint64_t structure = 0;
    int rows = 0;
    // Windows
    Progress progress;
  };

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK loopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT windowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT controlMessage(Handle handle, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Messages a window or group box receives about its controls; returns
  // whether it handled message, with its result.
  bool childMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool closeIfModal(Handle window);

  void runOnePosted();
  void runDue();
  void armDueTimer();

  void sync(const std::set<Handle>& dirty);
  void syncControl(Handle handle);
  void forget(Handle handle);
  View* create(Handle handle, const ControlState& state);
  void apply(Handle handle, View& view, const ControlState& state);
  void applyGrid(Handle handle, View& view, const ControlState& state);
  void applyStatusBar(View& view, const ControlState& state);
  void refreshGrids();
  void showProgress(HWND hwnd, const Progress& progress);
  void drawPicture(const DRAWITEMSTRUCT& item);
  // The colour a control shows where it has no colour of its own: that of the
  // sibling behind its middle, of its holder, or of its window's look.
  COLORREF backgroundOf(Handle handle) const;
  COLORREF ownColour(Handle handle) const;
  HBRUSH brush(COLORREF colour);
  // The window layer's pixels are those of a screen of 96 dpi; the shell
  // draws them at the screen's own resolution.
  int toScreen(int pixels) const;
  int fromScreen(int pixels) const;
  RECT toScreen(const Rect& rect) const;
  Handle handleOf(HWND hwnd) const;
  View* view(Handle handle);

  DWORD thread_;
  int dpi_;
  Ui* ui_ = nullptr;
  HWND loopWindow_ = nullptr;
  HFONT font_ = nullptr;
  ULONG_PTR gdiplus_ = 0;
  std::unique_ptr<Gdiplus::Bitmap> emblem_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::map<COLORREF, HBRUSH> brushes_;
  bool comStarted_ = false;
  ITaskbarList3* taskbar_ = nullptr;
  UINT taskbarButtonCreated_ = 0;

  std::map<Handle, View> views_;
  std::map<HWND, Handle> handles_;
  std::multiset<Handle> modalWindows_;
  std::multiset<Handle> modalOwners_;  // disabled while a modal window they own shows
  Handle hovered_ = 0;
  bool syncing_ = false;  // the shell's own changes raise no user events

  std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;
  bool wakePosted_ = false;
  std::multimap<Millis, std::function<void()>> due_;  // interface thread only

  ChangeBatch changes_;
};

}  // namespace platform::window
