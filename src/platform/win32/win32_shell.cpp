/*
 * Shows the window layer's controls as native windows and turns the user's input on them back into
 * calls on the layer. Changes reported through changed() are gathered by changes_ and come back as
 * a dirty set to sync, which makes each control's window on first sight (create) and then sets
 * only what differs from its View (apply). Messages go the other way: windowProc and controlProc
 * find the shell through a window property and hand over to windowMessage, controlMessage and
 * childMessage, which call the layer's user* methods. views_ (handle to View) and handles_ (window
 * to handle) are kept in step, and syncing_ stops the shell's own changes from coming back as
 * input. Calls from other threads are queued by post and run on the constructing thread through a
 * hidden message window, which also carries the timers for due calls and for grid refreshes.
 */
#include "platform/win32/win32_shell.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
// GDI+ after the COM headers it relies on.
#include <gdiplus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/codepage.h"
#include "platform/process.h"

namespace platform::window {

namespace {

// The window property named here holds the Win32Shell pointer on the loop window, on each
// top-level window and on each subclassed control; the window procedures read it back to find the
// shell.
const wchar_t* const kWindowClass = L"HarvesterWindow";
const wchar_t* const kLoopClass = L"HarvesterLoop";
const wchar_t* const kShellProperty = L"HarvesterShell";
const wchar_t* const kEmblemResource = L"EMBLEM";
constexpr WORD kIconResource = 1;

// Posted to the loop window; loopProc answers each one by running a single queued call.
constexpr UINT kRunPosted = WM_APP + 1;
// Timer ids on the loop window: the due timer runs the calls queued by postAt, and the grid timer
// re-syncs every grid every kGridRefreshMs.
constexpr UINT_PTR kDueTimer = 1;
constexpr UINT_PTR kGridTimer = 2;
constexpr UINT kGridRefreshMs = 100;
// How long a wait sleeps at most before it looks at done() again: other
// threads finish what it waits for without sending a message.
constexpr DWORD kWaitSliceMs = 5;
// Extra layout pixels added to a combo box's window height, so that its dropped-down list has
// room; both create and apply add it.
constexpr int kDropDownHeight = 200;
// The window layer's pixels are those of a screen of this resolution.
constexpr int kLayoutDpi = 96;

COLORREF colorRef(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

// UTF-16LE bytes ending in a zero unit, and back.
std::wstring fromBytes(const std::string& bytes) {
  // The byte count is halved and the final zero unit dropped, so the input must end with that
  // unit: 6 bytes (two characters and the zero) give a string of length 2.
  std::wstring wide(bytes.size() / 2 - 1, L'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
  return wide;
}

std::string toBytes(const std::wstring& wide) {
  // Takes size + 1 units so the terminating zero goes along, which is the form fromBytes expects.
  return {reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t)};
}

std::wstring toUtf16(const std::string& text, int codePage) {
  return fromBytes(platform::toWide(text, codePage, true));
}

std::string fromUtf16(const std::wstring& wide, int codePage) {
  return platform::fromWide(toBytes(wide), codePage, true);
}

// The window layer's texts are the system's GB18030; paths are UTF-8.
std::wstring wide(const std::string& text) { return toUtf16(text, platform::kCodePageGbk); }
std::string gbk(const std::wstring& text) { return fromUtf16(text, platform::kCodePageGbk); }

std::wstring windowText(HWND hwnd) {
  // One unit more than the length, for the zero GetWindowTextW writes; the string is then cut to
  // the count it reports.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring shownLabel(const std::string& text) {
  const std::wstring utf16 = wide(text);
  const std::u16string shown = labelText(std::u16string(utf16.begin(), utf16.end()));
  return {shown.begin(), shown.end()};
}

// Alignments other than Centred and TopLeft, MiddleLeft included, end in a single line that is
// centred vertically.
DWORD labelStyle(const ControlState& state) {
  switch (labelAlignment(state.look, state.text)) {
    case Alignment::Centred:
      return SS_CENTER | SS_CENTERIMAGE;
    case Alignment::TopLeft:
      return SS_LEFT;
    case Alignment::MiddleLeft:
      break;
  }
  return SS_LEFTNOWORDWRAP | SS_CENTERIMAGE;
}

// Returning 0 stops the enumeration after the first face it offers; when that face is a vertical
// "@" form, found stays empty and chineseFace tries its next candidate.
int CALLBACK noteFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
  // Faces starting with "@" are the vertical forms.
  if (font->lfFaceName[0] != L'@') *reinterpret_cast<std::wstring*>(found) = font->lfFaceName;
  return 0;
}

// A Chinese face installed here: the usual ones of Windows first, else any.
std::wstring chineseFace() {
  // Candidates go in order, the empty name last, which enumerates any face of the GB2312 character
  // set; the result is empty when no face turns up.
  HDC dc = GetDC(nullptr);
  std::wstring found;
  for (const wchar_t* face : {L"Microsoft YaHei", L"SimSun", L"WenQuanYi Micro Hei", L""}) {
    LOGFONTW wanted{};
    wanted.lfCharSet = GB2312_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    EnumFontFamiliesExW(dc, &wanted, noteFace, reinterpret_cast<LPARAM>(&found), 0);
    if (!found.empty()) break;
  }
  ReleaseDC(nullptr, dc);
  return found;
}

// Decodes the RCDATA resource through a memory stream with GDI+; null when the resource, the
// stream or the decoding fails, and drawPicture then paints only the background.
std::unique_ptr<Gdiplus::Bitmap> loadEmblem() {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, kEmblemResource, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!resource) return nullptr;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
  IStream* stream = SHCreateMemStream(bytes, SizeofResource(module, resource));
  if (!stream) return nullptr;
  auto emblem = std::make_unique<Gdiplus::Bitmap>(stream);
  stream->Release();
  if (emblem->GetLastStatus() != Gdiplus::Ok) return nullptr;
  return emblem;
}

// The resolution of the screen, as the process sees it: the manifest says
// that it draws at that resolution itself.
int screenDpi() {
  // Falls back to kLayoutDpi when the device reports no resolution, so that toScreen and
  // fromScreen always divide by a positive number.
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kLayoutDpi;
}

// Keeps the shell's own changes from being read as the user's.
class OwnChanges {
 public:
  // The flag's previous value is restored rather than cleared, so a syncControl that recurses for
  // a holder leaves syncing_ true until the outermost call ends.
  explicit OwnChanges(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  OwnChanges(const OwnChanges&) = delete;
  OwnChanges& operator=(const OwnChanges&) = delete;
  ~OwnChanges() { flag_ = was_; }

 private:
  bool& flag_;
  bool was_;
};

}  // namespace

// Must run on the interface thread: thread_ records it for isInterfaceThread, and the loop window
// it creates only gets its messages on that thread.
Win32Shell::Win32Shell()
    : thread_(GetCurrentThreadId()),
      dpi_(screenDpi()),
      changes_(*this, [this](const std::set<Handle>& dirty) { sync(dirty); }) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const Gdiplus::GdiplusStartupInput startup;
  // GDI+ is started before loadEmblem, since decoding the emblem needs it.
  Gdiplus::GdiplusStartup(&gdiplus_, &startup, nullptr);
  emblem_ = loadEmblem();

  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The program's icon group, in the sizes the window system shows.
  bigIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  WNDCLASSEXW windows{};
  windows.cbSize = sizeof(windows);
  windows.lpfnWndProc = windowProc;
  windows.hInstance = instance;
  windows.hIcon = bigIcon_;
  windows.hIconSm = smallIcon_;
  windows.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windows.lpszClassName = kWindowClass;
  RegisterClassExW(&windows);
  WNDCLASSEXW loop{};
  loop.cbSize = sizeof(loop);
  loop.lpfnWndProc = loopProc;
  loop.hInstance = instance;
  loop.lpszClassName = kLoopClass;
  RegisterClassExW(&loop);
  // A message-only window: never shown, it only receives kRunPosted and the two timers.
  loopWindow_ = CreateWindowExW(0, kLoopClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  // The property is set before the timer starts, so loopProc can find the shell from the first
  // tick.
  SetPropW(loopWindow_, kShellProperty, this);
  SetTimer(loopWindow_, kGridTimer, kGridRefreshMs, nullptr);

  LOGFONTW font{};
  // A negative height asks for the character height itself; at 144 dpi, 12 layout pixels become
  // 18.
  font.lfHeight = -toScreen(12);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = GB2312_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(font.lfFaceName, chineseFace().c_str(), LF_FACESIZE);
  font_ = CreateFontIndirectW(&font);

  // The taskbar button's progress. Without the list (no taskbar) it shows
  // nothing, and the program goes on.
  comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Kept to be compared in windowMessage; 0 when registration fails, and then no message matches
  // it.
  taskbarButtonCreated_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
  void* list = nullptr;
  // taskbar_ stays null when the list cannot be made or initialised; showProgress then does
  // nothing.
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list))) {
    taskbar_ = static_cast<ITaskbarList3*>(list);
    if (FAILED(taskbar_->HrInit())) {
      taskbar_->Release();
      taskbar_ = nullptr;
    }
  }
}

Win32Shell::~Win32Shell() {
  // The window layer may be gone already: windows closing now report nothing
  // and ask it nothing.
  ui_ = nullptr;
  // Destroying a top-level window also takes its children and owned windows with it.
  for (const auto& [handle, view] : views_) {
    if (view.kind == Kind::Window && IsWindow(view.hwnd)) DestroyWindow(view.hwnd);
  }
  RemovePropW(loopWindow_, kShellProperty);
  DestroyWindow(loopWindow_);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  UnregisterClassW(kWindowClass, instance);
  UnregisterClassW(kLoopClass, instance);
  for (const auto& [colour, brush] : brushes_) DeleteObject(brush);
  DeleteObject(font_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  // The emblem goes before GdiplusShutdown, since a GDI+ bitmap must not outlive the library.
  emblem_.reset();
  Gdiplus::GdiplusShutdown(gdiplus_);
  if (taskbar_) taskbar_->Release();
  if (comStarted_) CoUninitialize();
}

void Win32Shell::attach(Ui& ui) { ui_ = &ui; }

int Win32Shell::run() {
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 on failure, and either ends the loop; the result is the
  // quit message's code.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// Loop

void Win32Shell::post(std::function<void()> call) {
  // Callable from any thread. At most one kRunPosted is outstanding: three posts before the loop
  // wakes send one message, and runOnePosted posts again while calls remain.
  bool wake;
  {
    const std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(call));
    wake = !wakePosted_;
    wakePosted_ = true;
  }
  if (wake) PostMessageW(loopWindow_, kRunPosted, 0, 0);
}

void Win32Shell::runOnePosted() {
  // One call per message, the next message posted before the call runs: a
  // call that waits in a loop of its own (a dialog) leaves the rest to it.
  std::function<void()> call;
  {
    const std::lock_guard lock(postMutex_);
    if (posted_.empty()) {
      wakePosted_ = false;
      return;
    }
    call = std::move(posted_.front());
    posted_.pop_front();
    wakePosted_ = !posted_.empty();
  }
  if (wakePosted_) PostMessageW(loopWindow_, kRunPosted, 0, 0);
  call();
}

void Win32Shell::postAt(Millis due, std::function<void()> call) {
  // The insertion itself runs on the interface thread, so due_ is touched only there and needs no
  // lock.
  post([this, due, call = std::move(call)]() mutable {
    due_.emplace(due, std::move(call));
    armDueTimer();
  });
}

// Sets the single due timer for the earliest call, taken as due_.begin(); a call already overdue
// gets USER_TIMER_MINIMUM rather than a zero or negative wait. SetTimer with the same id replaces
// the earlier timer.
void Win32Shell::armDueTimer() {
  if (due_.empty()) {
    KillTimer(loopWindow_, kDueTimer);
    return;
  }
  const Millis wait = std::clamp<Millis>(due_.begin()->first - now(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  SetTimer(loopWindow_, kDueTimer, static_cast<UINT>(wait), nullptr);
}

void Win32Shell::runDue() {
  // Each call is removed and the timer re-armed before it runs, so a call that pumps messages or
  // queues more due calls finds due_ already consistent; now() is read again on each pass.
  while (!due_.empty() && due_.begin()->first <= now()) {
    std::function<void()> call = std::move(due_.begin()->second);
    due_.erase(due_.begin());
    armDueTimer();
    call();
  }
  armDueTimer();
}

// Milliseconds of the steady clock since its epoch; the due times given to postAt are compared
// with this, so they must come from the same clock.
Millis Win32Shell::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// done is checked before each message. When the queue is empty the thread sleeps until input
// arrives or for a slice: with 3.2 ms left the cast gives 3, plus 1 makes 4 ms; with 20 ms left
// the slice is kWaitSliceMs. The added millisecond keeps a remainder under 1 ms from becoming a
// zero wait that spins.
void Win32Shell::processEventsUntil(const std::function<bool()>& done, SteadyTime deadline) {
  while (!done()) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Left for the outermost loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= SteadyTime::duration::zero()) return;
    const auto slice = std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1),
        std::chrono::milliseconds(kWaitSliceMs));
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(slice.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

// Runs what is queued without waiting; WM_QUIT is put back for the outermost loop, as in
// processEventsUntil.
void Win32Shell::processPendingEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// On the interface thread the pause keeps dispatching messages so windows stay responsive; only
// the deadline or WM_QUIT ends it, as done never turns true.
void Win32Shell::pause(Millis ms) {
  if (isInterfaceThread()) {
    processEventsUntil([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

bool Win32Shell::isInterfaceThread() const { return GetCurrentThreadId() == thread_; }

// Renderer

void Win32Shell::changed(Handle handle) { changes_.changed(handle); }

// Called by changes_ with the handles that changed; before attach there is no layer to read, so
// nothing is shown.
void Win32Shell::sync(const std::set<Handle>& dirty) {
  if (!ui_) return;
  for (const Handle handle : dirty) syncControl(handle);
}

// Handles are collected first because syncControl may add or erase views_ entries; applyGrid
// returns early for a grid whose version has not moved, so the 100 ms tick costs little.
void Win32Shell::refreshGrids() {
  if (!ui_) return;
  std::vector<Handle> grids;
  for (const auto& [handle, shown] : views_) {
    if (shown.kind == Kind::Grid) grids.push_back(handle);
  }
  for (const Handle grid : grids) syncControl(grid);
}

void Win32Shell::syncControl(Handle handle) {
  const OwnChanges own(syncing_);
  // A handle the layer no longer knows has its window destroyed here, with everything it holds.
  if (!ui_->exists(handle)) {
    forget(handle);
    return;
  }
  const ControlState state = ui_->state(handle);
  if (state.kind == Kind::Timer) return;
  View* shown = view(handle);
  if (!shown) {
    // Holders first: a control may be seen before its window, a window
    // before its owner.
    const Handle holder = state.kind == Kind::Window ? state.owner : state.parent;
    if (holder && !view(holder)) syncControl(holder);
    shown = create(handle, state);
    if (!shown) return;
  }
  apply(handle, *shown, state);
}

// After DestroyWindow, every view whose window is gone is swept out, which covers children and
// owned windows as well; each loses its handles_ entry, its place in changes_ and the hover.
void Win32Shell::forget(Handle handle) {
  View* dying = view(handle);
  if (!dying) return;
  // Children and owned windows go with their window.
  DestroyWindow(dying->hwnd);
  for (auto it = views_.begin(); it != views_.end();) {
    if (IsWindow(it->second.hwnd)) {
      ++it;
      continue;
    }
    handles_.erase(it->second.hwnd);
    changes_.forget(it->first);
    if (hovered_ == it->first) hovered_ = 0;
    it = views_.erase(it);
  }
}

Win32Shell::View* Win32Shell::view(Handle handle) {
  const auto found = views_.find(handle);
  return found == views_.end() ? nullptr : &found->second;
}

HWND Win32Shell::hwnd(Handle handle) const {
  const auto found = views_.find(handle);
  return found == views_.end() ? nullptr : found->second.hwnd;
}

// 0 stands for a window the shell did not make, such as a dialog's or a list view's header.
Handle Win32Shell::handleOf(HWND hwnd) const {
  const auto found = handles_.find(hwnd);
  return found == handles_.end() ? 0 : found->second;
}

// Returns null for a timer, for a control whose holder has no window yet, and when the window
// cannot be made; syncControl then tries again on the next change. Only windows without an owner
// get a system menu and a minimize box.
Win32Shell::View* Win32Shell::create(Handle handle, const ControlState& state) {
  const Handle holder = state.kind == Kind::Window ? state.owner : state.parent;
  HWND parent = hwnd(holder);
  if (state.kind != Kind::Window && !parent) return nullptr;
  const wchar_t* windowClass = nullptr;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD extended = 0;
  int height = state.rect.height;
  switch (state.kind) {
    case Kind::Window:
      windowClass = kWindowClass;
      style = WS_POPUP | WS_CLIPCHILDREN | (state.owner ? 0 : WS_SYSMENU | WS_MINIMIZEBOX);
      break;
    case Kind::Label:
      windowClass = L"STATIC";
      style |= SS_NOTIFY | SS_NOPREFIX | labelStyle(state);
      break;
    case Kind::PictureBox:
      windowClass = L"STATIC";
      style |= SS_NOTIFY | SS_OWNERDRAW;
      break;
    case Kind::Button:
      windowClass = L"BUTTON";
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case Kind::EditBox:
      windowClass = L"EDIT";
      style |= ES_AUTOHSCROLL | WS_TABSTOP;
      extended = WS_EX_CLIENTEDGE;
      break;
    case Kind::CheckBox:
      // The window layer toggles the check; the box only shows it.
      windowClass = L"BUTTON";
      style |= BS_CHECKBOX | WS_TABSTOP;
      break;
    case Kind::ComboBox:
      windowClass = WC_COMBOBOXW;
      style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
      height += kDropDownHeight;
      break;
    case Kind::GroupBox:
      windowClass = L"BUTTON";
      style |= BS_GROUPBOX;
      break;
    case Kind::Grid:
      // Virtual: rows are asked for as they show, so a grid of any size stays fast.
      windowClass = WC_LISTVIEWW;
      style |= LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_SINGLESEL | WS_TABSTOP;
      extended = WS_EX_CLIENTEDGE;
      break;
    case Kind::StatusBar:
      windowClass = STATUSCLASSNAMEW;
      style |= CCS_NOPARENTALIGN | CCS_NORESIZE;
      break;
    case Kind::Timer:
      return nullptr;
  }
  const RECT placed = toScreen({state.rect.x, state.rect.y, state.rect.width, height});
  // this goes in as the creation parameter: windowProc reads it at WM_NCCREATE for the shell's own
  // window class.
  HWND hwnd = CreateWindowExW(extended, windowClass, L"", style, placed.left, placed.top, placed.right - placed.left,
                              placed.bottom - placed.top, parent, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd) return nullptr;
  // The View is only added once the window exists, so views_ never holds an entry without one.
  View& view = views_[handle];
  view.hwnd = hwnd;
  view.kind = state.kind;
  view.parent = state.parent;
  view.window = state.window;
  view.rect = state.rect;
  handles_[hwnd] = handle;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (state.kind == Kind::Window) {
    // Each window its own icon, whatever the class gives: an owned window
    // shows in Alt+Tab too.
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  } else {
    // The property is set before the procedure is swapped, so controlProc finds the shell from its
    // first message; original keeps the class procedure that every message is forwarded to.
    SetPropW(hwnd, kShellProperty, this);
    view.original =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(controlProc)));
  }
  if (state.kind == Kind::ComboBox)
    SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), toScreen(state.rect.height - 6));
  if (state.kind == Kind::Grid) {
    ListView_SetExtendedListViewStyle(hwnd, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    changes_.gridShown(handle);
  }
  return &view;
}

// Each property is compared with what the View last applied and the window is touched only when
// they differ, so repeated syncs neither flicker nor disturb the user's caret, scroll or
// selection.
void Win32Shell::apply(Handle handle, View& view, const ControlState& state) {
  HWND hwnd = view.hwnd;
  Rect r = state.rect;
  if (state.kind == Kind::StatusBar) {
    // A status bar lies along the bottom of its window, across its width.
    const Rect window = ui_->rect(state.window);
    r = {0, window.height - r.height, window.width, r.height};
  }
  if (r != view.rect) {
    const int height = state.kind == Kind::ComboBox ? r.height + kDropDownHeight : r.height;
    const RECT placed = toScreen({r.x, r.y, r.width, height});
    SetWindowPos(hwnd, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    view.rect = r;
  }
  // A window that owns a running modal window stays disabled whatever the layer says.
  const bool enabled = ui_->enabled(handle) && !modalOwners_.contains(handle);
  if (IsWindowEnabled(hwnd) != static_cast<BOOL>(enabled)) EnableWindow(hwnd, enabled);
  if (state.kind == Kind::Window && state.progress != view.progress) {
    view.progress = state.progress;
    showProgress(hwnd, state.progress);
  }

  std::wstring text;
  switch (state.kind) {
    case Kind::Label:
      text = shownLabel(state.text);
      if (view.look != state.look || text != view.text) {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
        // The static type bits and SS_CENTERIMAGE are cleared before the new alignment is added;
        // the repaint is needed as the control does not redraw on a style change alone, and the
        // text itself is set in the common step below.
        const DWORD aligned = (style & ~(SS_TYPEMASK | SS_CENTERIMAGE)) | labelStyle(state);
        if (aligned != style) SetWindowLongPtrW(hwnd, GWL_STYLE, aligned);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      break;
    case Kind::EditBox:
      // Only a real change: setting the same text would move the caret.
      text = wide(state.text);
      if (windowText(hwnd) != text) SetWindowTextW(hwnd, text.c_str());
      view.text = text;
      break;
    case Kind::CheckBox:
      // Set on every apply: a BS_CHECKBOX does not check itself, so the layer's value is the only
      // source.
      SendMessageW(hwnd, BM_SETCHECK, state.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      text = wide(state.text);
      break;
    case Kind::ComboBox:
      // The list is rebuilt only when the entries differ, and the selection is sent only when it
      // differs, so an open list is not reset on each sync.
      if (state.entries != view.entries) {
        SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
        for (const std::string& entry : state.entries) {
          SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(entry).c_str()));
        }
        view.entries = state.entries;
      }
      if (SendMessageW(hwnd, CB_GETCURSEL, 0, 0) != state.selected) SendMessageW(hwnd, CB_SETCURSEL, state.selected, 0);
      break;
    case Kind::Window:
    case Kind::Button:
    case Kind::GroupBox:
      text = wide(state.text);
      break;
    case Kind::Grid:
      applyGrid(handle, view, state);
      break;
    case Kind::StatusBar:
      applyStatusBar(view, state);
      break;
    case Kind::PictureBox:
    case Kind::Timer:
      break;
  }
  // One text step for the remaining kinds; for a picture box both texts stay empty and nothing is
  // sent.
  if (state.kind != Kind::EditBox && state.kind != Kind::Grid && state.kind != Kind::StatusBar && text != view.text) {
    SetWindowTextW(hwnd, text.c_str());
    view.text = text;
  }
  if (view.look != state.look) {
    view.look = state.look;
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  // Stacking follows the window layer's z-order among siblings.
  if (view.zOrder != state.zOrder) {
    view.zOrder = state.zOrder;
    // The z-order value is only compared: a control whose value changed is raised above its
    // siblings.
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (state.kind == Kind::Window && IsWindowVisible(hwnd)) SetForegroundWindow(hwnd);
  }
  if (view.visible != state.visible) {
    view.visible = state.visible;
    // Windows without an owner, and modal ones, take activation when shown; other owned windows
    // appear without taking it.
    const bool activates = state.kind == Kind::Window && (!state.owner || modalWindows_.contains(handle));
    ShowWindow(hwnd, !state.visible ? SW_HIDE : activates ? SW_SHOW : SW_SHOWNA);
  }
  // A group box disables what it holds.
  if (state.kind == Kind::GroupBox) {
    // Every control whose parent is this box gets its own enabled state set again each time the
    // box is applied.
    for (const Handle control : ui_->controls(state.window)) {
      const View* held = this->view(control);
      if (held && held->parent == handle) EnableWindow(held->hwnd, ui_->enabled(control));
    }
  }
}

// The list view is virtual: applyGrid only sets the column headers and the row count, and each
// cell's text is asked for in childMessage as it is drawn.
void Win32Shell::applyGrid(Handle handle, View& view, const ControlState& state) {
  HWND hwnd = view.hwnd;
  const bool sameColumns =
      std::equal(state.columns.begin(), state.columns.end(), view.columns.begin(), view.columns.end(),
                 [](const Column& a, const Column& b) { return a.title == b.title && a.width == b.width; });
  if (!sameColumns) {
    // All columns go when any title or width differs, and the new set is inserted in order.
    while (ListView_DeleteColumn(hwnd, 0)) {
    }
    for (std::size_t c = 0; c < state.columns.size(); ++c) {
      std::wstring title = wide(state.columns[c].title);
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.cx = toScreen(state.columns[c].width);  // 0 hides it
      column.pszText = title.data();
      ListView_InsertColumn(hwnd, static_cast<int>(c), &column);
    }
    view.columns = state.columns;
  }
  // The grid timer calls this every 100 ms; with the same version and columns there is nothing to
  // do.
  if (state.version == view.version && sameColumns) return;
  const int rows = ui_->rowCount(handle);
  // Appended rows keep the view where it is; rows that went or moved start it afresh.
  const bool appended = state.structureVersion == view.structure && rows >= view.rows;
  ListView_SetItemCountEx(hwnd, rows, appended ? LVSICF_NOSCROLL : 0);
  view.rows = rows;
  view.version = state.version;
  view.structure = state.structureVersion;
  // Redrawn without erasing, since every visible cell is painted again.
  InvalidateRect(hwnd, nullptr, FALSE);
}

void Win32Shell::applyStatusBar(View& view, const ControlState& state) {
  HWND hwnd = view.hwnd;
  std::vector<std::wstring> texts;
  for (const std::string& text : state.partTexts) texts.push_back(wide(text));
  HDC dc = GetDC(hwnd);
  HGDIOBJ was = SelectObject(dc, font_);
  // statusPartWidths gets each part's text width through the callback, measured in the shell's
  // font and turned back into layout pixels; the widths it returns are in layout pixels too.
  const std::vector<int> widths = statusPartWidths(state.partWidths, view.rect.width, [&](std::size_t part) {
    SIZE needed{};
    if (part < texts.size())
      GetTextExtentPoint32W(dc, texts[part].c_str(), static_cast<int>(texts[part].size()), &needed);
    return fromScreen(static_cast<int>(needed.cx));
  });
  std::vector<int> rights;
  int x = 0;
  // Right edges are summed in layout pixels and scaled one by one: widths 100 and 50 at 144 dpi
  // give 150 and 225.
  for (const int width : widths) {
    x += width;
    rights.push_back(toScreen(x));
  }
  SelectObject(dc, was);
  ReleaseDC(hwnd, dc);
  SendMessageW(hwnd, SB_SETPARTS, rights.size(), reinterpret_cast<LPARAM>(rights.data()));
  for (std::size_t i = 0; i < rights.size() && i < texts.size(); ++i) {
    SendMessageW(hwnd, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(texts[i].c_str()));
  }
}

// Painting and input

LRESULT CALLBACK Win32Shell::loopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The property is absent before the constructor sets it and after the destructor removes it;
  // those messages go to the default procedure.
  auto* shell = static_cast<Win32Shell*>(GetPropW(hwnd, kShellProperty));
  if (!shell) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case kRunPosted:
      shell->runOnePosted();
      return 0;
    case WM_TIMER:
      if (wParam == kDueTimer) shell->runDue();
      if (wParam == kGridTimer) shell->refreshGrids();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// WM_NCCREATE is the first message that carries the creation parameter. At WM_NCDESTROY the
// pointer is read before the property is removed, so that last message still reaches
// windowMessage.
LRESULT CALLBACK Win32Shell::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetPropW(hwnd, kShellProperty, reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
  }
  auto* shell = static_cast<Win32Shell*>(GetPropW(hwnd, kShellProperty));
  if (message == WM_NCDESTROY) RemovePropW(hwnd, kShellProperty);
  if (!shell || !shell->ui_) return DefWindowProcW(hwnd, message, wParam, lParam);
  return shell->windowMessage(hwnd, message, wParam, lParam);
}

LRESULT Win32Shell::windowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const Handle handle = handleOf(hwnd);
  LRESULT result = 0;
  // Notifications of child controls (commands, list notices, colours, owner drawing) come to their
  // parent window and are handled first.
  if (childMessage(message, wParam, lParam, result)) return result;
  // A taskbar button, new or back after the taskbar restarted, shows nothing yet.
  if (taskbarButtonCreated_ != 0 && message == taskbarButtonCreated_) {
    if (View* shown = view(handle)) showProgress(hwnd, shown->progress);
    return 0;
  }
  switch (message) {
    case WM_ERASEBKGND: {
      RECT area;
      GetClientRect(hwnd, &area);
      // Paints the window's colour; returning 1 tells the system the background is done.
      FillRect(reinterpret_cast<HDC>(wParam), &area, brush(backgroundOf(handle)));
      return 1;
    }
    case WM_MOVE: {
      // Moves made by the shell itself are skipped, as are those of a minimized window, whose
      // position is not its place in the layout.
      if (syncing_ || !handle || IsIconic(hwnd)) break;
      RECT placed;
      GetWindowRect(hwnd, &placed);
      View* moved = view(handle);
      const int x = fromScreen(placed.left);
      const int y = fromScreen(placed.top);
      // The View takes the new place before the layer hears of it, so the next sync finds no
      // difference and does not move the window back.
      moved->rect.x = x;
      moved->rect.y = y;
      const Rect r = ui_->rect(handle);
      if (r.x != x || r.y != y) ui_->userMoved(handle, x, y);
      break;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && closeIfModal(handle)) return 0;
      break;
    case WM_CLOSE:
      // Closing through the window system goes as its own close button would.
      if (handle) ui_->userClose(handle);
      return 0;
    case WM_ENDSESSION:
      // Windows ends the session (a logoff, a restart for an update): the
      // process ends as it would be ended, without the program's own close,
      // so that what the harvest kept is offered at the next start.
      if (wParam) platform::endProcess(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Only a window registered by runModal closes this way; destroying it makes runModal's closed()
// true and ends its wait.
bool Win32Shell::closeIfModal(Handle window) {
  // Escape closes a modal window without its accept, as a dialog would.
  if (!modalWindows_.contains(window)) return false;
  ui_->destroy(window);
  return true;
}

// A window without a View (its property gone or its handle forgotten) falls back to the default
// procedure. At WM_NCDESTROY the property goes and the message reaches the class procedure, read
// from the View first.
LRESULT CALLBACK Win32Shell::controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* shell = static_cast<Win32Shell*>(GetPropW(hwnd, kShellProperty));
  const Handle handle = shell ? shell->handleOf(hwnd) : 0;
  const View* view = handle ? shell->view(handle) : nullptr;
  if (!view) return DefWindowProcW(hwnd, message, wParam, lParam);
  const WNDPROC original = view->original;
  if (message == WM_NCDESTROY) RemovePropW(hwnd, kShellProperty);
  if (!shell->ui_ || message == WM_NCDESTROY) return CallWindowProcW(original, hwnd, message, wParam, lParam);
  return shell->controlMessage(handle, hwnd, message, wParam, lParam);
}

LRESULT Win32Shell::controlMessage(Handle handle, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The View's fields are copied into locals because calls into the layer below may destroy this
  // control and erase its entry.
  const View& shown = views_.at(handle);
  const WNDPROC original = shown.original;
  const Kind kind = shown.kind;
  const Handle window = shown.window;
  LRESULT result = 0;
  // A group box is the parent of what it holds, so its controls' notifications reach this
  // procedure and are handled as a window's would be.
  if (kind == Kind::GroupBox && childMessage(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_ERASEBKGND:
      // A group box paints no inside of its own, and its window clips it out.
      if (kind == Kind::GroupBox) {
        RECT area;
        GetClientRect(hwnd, &area);
        FillRect(reinterpret_cast<HDC>(wParam), &area, brush(backgroundOf(handle)));
        return 1;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (kind == Kind::Label || kind == Kind::PictureBox) {
        // The press may close this very window: nothing of it is used afterwards.
        ui_->userPress(handle);
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      // Only looks that light up take the hover: the control that had it is repainted, and
      // TrackMouseEvent asks for one WM_MOUSELEAVE.
      if (hovered_ != handle && lightsUp(shown.look)) {
        if (const View* was = view(hovered_)) InvalidateRect(was->hwnd, nullptr, TRUE);
        hovered_ = handle;
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      break;
    case WM_MOUSELEAVE:
      if (hovered_ == handle) {
        hovered_ = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      break;
    case WM_KILLFOCUS:
      if (kind == Kind::EditBox) {
        // The edit finishes losing focus before the layer is told, so whatever the layer does next
        // sees it unfocused.
        result = CallWindowProcW(original, hwnd, message, wParam, lParam);
        ui_->userFocusLost(handle);
        return result;
      }
      break;
    case WM_KEYDOWN:
      // Escape in any control of a modal window closes that window.
      if (wParam == VK_ESCAPE && closeIfModal(window)) return 0;
      break;
    default:
      break;
  }
  return CallWindowProcW(original, hwnd, message, wParam, lParam);
}

// true means the message was handled and result is its answer; false leaves it to the caller's
// default.
bool Win32Shell::childMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      const Handle handle = handleOf(reinterpret_cast<HWND>(lParam));
      const View* control = view(handle);
      // During the shell's own sync, commands are ignored: SetWindowTextW in apply sends
      // EN_CHANGE, which would otherwise come back as typing.
      if (!control || syncing_) return false;
      const WORD code = HIWORD(wParam);
      if ((control->kind == Kind::Button || control->kind == Kind::CheckBox) && code == BN_CLICKED) {
        ui_->userClick(handle);
      } else if (control->kind == Kind::EditBox && code == EN_CHANGE) {
        // The edit's text is converted back to the layer's code page before it is reported.
        ui_->userType(handle, gbk(windowText(control->hwnd)));
      } else if (control->kind == Kind::ComboBox && code == CBN_SELCHANGE) {
        ui_->userSelect(handle, static_cast<int>(SendMessageW(control->hwnd, CB_GETCURSEL, 0, 0)));
      } else {
        return false;
      }
      result = 0;
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      const Handle grid = handleOf(header->hwndFrom);
      const View* control = view(grid);
      if (!control || control->kind != Kind::Grid) return false;
      result = 0;
      switch (header->code) {
        case LVN_GETDISPINFOW: {
          LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(lParam)->item;
          // Cells are fetched as rows are drawn; lstrcpynW cuts the text to cchTextMax units, zero
          // included.
          if ((item.mask & LVIF_TEXT) && item.cchTextMax > 0) {
            const std::wstring text = wide(ui_->cell(grid, item.iItem, item.iSubItem));
            lstrcpynW(item.pszText, text.c_str(), item.cchTextMax);
          }
          return true;
        }
        case LVN_ITEMCHANGED: {
          const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
          // Only a row that newly gains focus is reported, and not during the shell's own sync;
          // other state changes are acknowledged and dropped.
          const bool focused = (change->uNewState & LVIS_FOCUSED) && !(change->uOldState & LVIS_FOCUSED);
          if (focused && change->iItem >= 0 && !syncing_) ui_->userSelectRow(grid, change->iItem);
          return true;
        }
        case NM_DBLCLK: {
          const int row = reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
          // A double click below the last row gives -1 and is ignored; otherwise the row is
          // selected before the double click is reported.
          if (row < 0) return true;
          ui_->userSelectRow(grid, row);
          ui_->userDoubleClick(grid);
          return true;
        }
        case NM_RCLICK:
          // The row goes as the list gives it, -1 for a click outside the rows, and the right
          // click follows.
          ui_->userSelectRow(grid, reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
          ui_->userRightClick(grid);
          return true;
        default:
          return false;
      }
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const Handle handle = handleOf(reinterpret_cast<HWND>(lParam));
      if (!view(handle)) return false;
      auto* dc = reinterpret_cast<HDC>(wParam);
      // Background colour and brush come from the same colour, and the brush stays cached, so what
      // is returned remains valid while the control paints.
      const COLORREF colour = ownColour(handle);
      SetBkColor(dc, colour);
      if (whiteText(views_.at(handle).look)) SetTextColor(dc, colorRef(palette::kTitleText));
      result = reinterpret_cast<LRESULT>(brush(colour));
      return true;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only picture boxes are created owner-drawn, so any drawing request of a known control is
      // an emblem.
      if (!view(handleOf(item.hwndItem))) return false;
      drawPicture(item);
      result = TRUE;
      return true;
    }
    default:
      return false;
  }
}

void Win32Shell::drawPicture(const DRAWITEMSTRUCT& item) {
  const RECT& area = item.rcItem;
  FillRect(item.hDC, &area, brush(backgroundOf(handleOf(item.hwndItem))));
  if (!emblem_) return;
  // The program's one picture, its emblem, as high as the box allows.
  const int height = area.bottom - area.top;
  // Two layout pixels smaller than the box, but at least 1: a 32-pixel box at 96 dpi draws a
  // 30-pixel square, 1 pixel from the top and 4 from the left.
  const int side = std::max(1, height - toScreen(2));
  Gdiplus::Graphics graphics(item.hDC);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
  graphics.DrawImage(emblem_.get(), area.left + toScreen(4), area.top + (height - side) / 2, side, side);
}

COLORREF Win32Shell::ownColour(Handle handle) const {
  const std::optional<Colour> own = controlColour(views_.at(handle).look, hovered_ == handle);
  return own ? colorRef(*own) : backgroundOf(handle);
}

// Windows use their own colour or the system's button face. A control takes the colour of the
// topmost visible label among its siblings that lies below it in z-order and holds its centre
// point; with none, it takes its parent's background. A label at z 1 under a control at z 3 gives
// the label's colour; an unknown handle gives the button face.
COLORREF Win32Shell::backgroundOf(Handle handle) const {
  const auto found = views_.find(handle);
  if (found == views_.end()) return GetSysColor(COLOR_BTNFACE);
  const View& shown = found->second;
  if (shown.kind == Kind::Window) {
    const std::optional<Colour> own = windowColour(shown.look);
    return own ? colorRef(*own) : GetSysColor(COLOR_BTNFACE);
  }
  // Controls draw no background of their own where they have no colour: the
  // label behind shows through, as a title bar behind the emblem.
  const int middleX = shown.rect.x + shown.rect.width / 2;
  const int middleY = shown.rect.y + shown.rect.height / 2;
  Handle behind = 0;
  int behindZ = 0;
  for (const auto& [other, sibling] : views_) {
    const Rect& r = sibling.rect;
    if (other == handle || sibling.parent != shown.parent || sibling.kind != Kind::Label || !sibling.visible ||
        sibling.zOrder >= shown.zOrder || sibling.zOrder < behindZ || middleX < r.x || middleX >= r.x + r.width ||
        middleY < r.y || middleY >= r.y + r.height) {
      continue;
    }
    behind = other;
    behindZ = sibling.zOrder;
  }
  return behind ? ownColour(behind) : backgroundOf(shown.parent);
}

// One brush per colour, made on first use and kept until the destructor; callers never delete what
// they get.
HBRUSH Win32Shell::brush(COLORREF colour) {
  HBRUSH& made = brushes_[colour];
  if (!made) made = CreateSolidBrush(colour);
  return made;
}

// Dialogs and the window system

Answer Win32Shell::message(Handle owner, const std::string& text, const std::string& title, MessageKind kind) {
  // Notices get a plain OK box and always answer Ok; for questions, anything but Yes or No
  // (closing the box included) counts as Cancel.
  const UINT type = kind == MessageKind::Question           ? MB_YESNO | MB_ICONQUESTION
                    : kind == MessageKind::QuestionOrCancel ? MB_YESNOCANCEL | MB_ICONQUESTION
                                                            : MB_OK;
  const int answer = MessageBoxW(hwnd(owner), wide(text).c_str(), wide(title).c_str(), type);
  if (kind == MessageKind::Notice) return Answer::Ok;
  return answer == IDYES ? Answer::Yes : answer == IDNO ? Answer::No : Answer::Cancel;
}

std::optional<SaveChoice> Win32Shell::saveFile(Handle owner, const SaveDialog& d) {
  // Each file type becomes "Name\0*.csv\0" in the dialog's list, which an
  // empty text ends.
  std::wstring filter;
  for (const FileType& type : fileTypes(d.filter)) {
    filter += wide(type.name) + L'\0' + wide(type.pattern) + L'\0';
  }
  // The extra zero ends the list of file types.
  filter += L'\0';
  std::wstring file = wide(d.fileName);
  // At least 32768 units, room for a long path; the proposed name sits at the front of the buffer
  // the dialog writes its choice into.
  file.resize(std::max<std::size_t>(file.size() + 1, 32768), L'\0');
  // The folder is a path and so UTF-8, while names, titles and extensions are the layer's code
  // page.
  const std::wstring folder = toUtf16(d.folder, kCodePageUtf8);
  const std::wstring title = wide(d.title);
  std::wstring extension = wide(d.defaultExtension);
  // The default extension is passed without its leading dot.
  if (!extension.empty() && extension.front() == L'.') extension.erase(0, 1);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = hwnd(owner);
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | (d.confirmOverwrite ? OFN_OVERWRITEPROMPT : 0) |
                 (d.folderMustExist ? OFN_PATHMUSTEXIST : 0);
  // A cancel or a failed dialog both give nothing.
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  file.resize(std::wcslen(file.c_str()));
  // The dialog's filter index counts from 1; the choice counts from 0.
  return SaveChoice{fromUtf16(file, kCodePageUtf8), static_cast<int>(dialog.nFilterIndex) - 1};
}

// The window counts as modal for Escape and for activation on showing, and its owner is disabled
// until closed() turns true while messages go on.
void Win32Shell::runModal(Handle window, const std::function<bool()>& closed) {
  modalWindows_.insert(window);
  changes_.flush();
  const Handle owner = ui_->state(window).owner;
  HWND ownerWindow = hwnd(owner);
  if (ownerWindow) {
    modalOwners_.insert(owner);
    EnableWindow(ownerWindow, FALSE);
  }
  processEventsUntil(closed, SteadyTime::max());
  if (ownerWindow) {
    // The owner comes back before the modal window goes, so that it, not
    // another program, is active again.
    modalOwners_.erase(modalOwners_.find(owner));
    if (IsWindow(ownerWindow)) EnableWindow(ownerWindow, ui_->enabled(owner) && !modalOwners_.contains(owner));
  }
  modalWindows_.erase(modalWindows_.find(window));
}

void Win32Shell::beginSystemMove(Handle window) {
  HWND moving = hwnd(window);
  if (!moving) return;
  // The window system moves the window while the button is down; each step
  // reaches the window layer through WM_MOVE.
  ReleaseCapture();
  SendMessageW(moving, WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>(GetMessagePos()));
}

void Win32Shell::minimize(Handle window) {
  if (HWND w = hwnd(window)) ShowWindow(w, SW_MINIMIZE);
}

void Win32Shell::showProgress(HWND hwnd, const Progress& progress) {
  if (!taskbar_) return;
  using State = Progress::State;
  // Running, paused and failed map to their taskbar states; every other state clears the bar.
  const TBPFLAG flag = progress.state == State::Running  ? TBPF_NORMAL
                       : progress.state == State::Paused ? TBPF_PAUSED
                       : progress.state == State::Failed ? TBPF_ERROR
                                                         : TBPF_NOPROGRESS;
  using Kind = ButtonCall::Kind;
  const HRESULT set = taskbar_->SetProgressState(hwnd, flag);
  // Each taskbar call and its HRESULT goes to the onButtonCall observer when one is set.
  if (onButtonCall) onButtonCall({Kind::ProgressState, hwnd, static_cast<unsigned long long>(flag), set});
  if (flag == TBPF_NOPROGRESS) return;
  // The value is in permille: 500 shows a half-full bar.
  const HRESULT value = taskbar_->SetProgressValue(hwnd, progress.permille, 1000);
  if (onButtonCall)
    onButtonCall({Kind::ProgressValue, hwnd, static_cast<unsigned long long>(progress.permille), value});
}

void Win32Shell::alert(Handle window) {
  // The taskbar button flashes until the window comes to the front.
  const auto flash = [this](HWND w) {
    // FLASHW_TIMERNOFG keeps the button flashing until the window comes to the foreground.
    FLASHWINFO info{.cbSize = sizeof(FLASHWINFO), .hwnd = w, .dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG};
    FlashWindowEx(&info);
    if (onButtonCall) onButtonCall({ButtonCall::Kind::Flash, w, info.dwFlags, S_OK});
  };
  if (window) {
    if (HWND w = hwnd(window)) flash(w);
    return;
  }
  // Runs inside the loop of the dialog about to be shown, its thread's
  // active window.
  post([flash] {
    if (HWND dialog = GetActiveWindow()) flash(dialog);
  });
}

void Win32Shell::openUrl(const std::string& url) {
  ShellExecuteW(nullptr, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

Size Win32Shell::screenSize() const {
  return {fromScreen(GetSystemMetrics(SM_CXSCREEN)), fromScreen(GetSystemMetrics(SM_CYSCREEN))};
}

// Rounded scaling from layout to screen pixels: at 144 dpi, 10 becomes 15.
int Win32Shell::toScreen(int pixels) const { return MulDiv(pixels, dpi_, kLayoutDpi); }

int Win32Shell::fromScreen(int pixels) const { return MulDiv(pixels, kLayoutDpi, dpi_); }

// At 144 dpi a control at x 1, width 1, ends at toScreen(2) = 3, where one at x 2 starts; scaling
// the width alone would give 2 and make them overlap.
RECT Win32Shell::toScreen(const Rect& r) const {
  // Edges, not sizes, are scaled: controls that meet in the layout meet on screen.
  return {toScreen(r.x), toScreen(r.y), toScreen(r.x + r.width), toScreen(r.y + r.height)};
}

std::string Win32Shell::desktopFolder() const {
  wchar_t path[MAX_PATH];
  // The desktop first, then the profile folder, each only if it exists; the path comes back in
  // UTF-8, or empty when neither is there.
  for (const int folder : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROFILE}) {
    if (SUCCEEDED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path)) &&
        GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
      return fromUtf16(path, kCodePageUtf8);
    }
  }
  return {};
}

}  // namespace platform::window
