#pragma once
// Renders the window layer with Qt 6 Widgets and feeds user input back into
// it. Runs on the Qt main thread, which is the interface thread. It holds no
// behaviour of its own.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/window/loop.h"
#include "platform/window/rendering.h"
#include "platform/window/ui.h"

class QApplication;
class QTimer;

namespace platform::window {

class GridModel;

// Makes what Qt draws by itself Chinese, as the program's own texts are: the
// buttons, dialogs, tooltips and menus of the toolkit (Qt's own translations)
// and the numbers and dates it formats (the Chinese locale), whatever the
// system's language. Call once on the interface thread, before any window
// exists; warns when Qt's translations are not installed.
void installChineseTranslations(QApplication& application);

class QtShell final : public QObject, public Loop, public Renderer {
 public:
  // Needs a QApplication; sets the program font (12-pixel CJK).
  QtShell();
  ~QtShell() override;
  // The window layer this shell renders; call once, before any window exists.
  void attach(Ui& ui);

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

  // The widget showing a control, for tests and screenshots.
  QWidget* widget(Handle handle) const;
  // Each widget the shell calls attention to (QApplication::alert), as it
  // calls. For tests; interface thread.
  std::function<void(QWidget*)> onAlert;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync(const std::set<Handle>& dirty);
  void syncControl(Handle handle);
  // Drops a removed control's widget and everything inside it.
  void forget(Handle handle);
  QWidget* create(Handle handle, const ControlState& state);
  void apply(Handle handle, QWidget* widget, const ControlState& state);
  void refreshGrids();

  Ui* ui_ = nullptr;
  std::map<Handle, QPointer<QWidget>> widgets_;
  std::map<Handle, GridModel*> grids_;
  std::map<QObject*, Handle> handles_;
  std::map<Handle, int> raisedAt_;  // the z-order each widget was last raised for
  std::set<Handle> modalWindows_;
  // Positions the shell gave each window whose report has not come back yet.
  std::map<Handle, std::deque<QPoint>> ownMoves_;
  struct Drag {
    Handle window = 0;
    QPoint offset;  // of the mouse from the window's corner
  } drag_;
  QTimer* gridTimer_ = nullptr;
  bool syncing_ = false;
  ChangeBatch changes_;
};

}  // namespace platform::window
