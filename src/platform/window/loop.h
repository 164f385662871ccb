#pragma once
// What the window layer needs from whoever runs it: an interface-thread loop
// and a renderer. The Qt shell implements both for the program; the headless
// driver implements both for tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/event_pump.h"

namespace platform::window {

using Handle = int;  // 0 is no control
using Millis = std::int64_t;

enum class Answer { Ok, Yes, No, Cancel };
// OK without icon; Yes/No with the question icon; Yes/No/Cancel with it.
enum class MessageKind { Notice, Question, QuestionOrCancel };

struct Size {
  int width = 0, height = 0;
};

// A file-save dialog. Texts are GBK; paths are the file system's own bytes.
struct SaveDialog {
  std::string title;
  std::string filter;            // "Name|pattern|" pairs
  std::string fileName;          // proposed name
  std::string folder;            // initial folder
  std::string defaultExtension;  // empty: a name is used as typed
  bool confirmOverwrite = true;  // ask before an existing file is replaced
  bool folderMustExist = true;
  bool operator==(const SaveDialog&) const = default;
};

// What the user chose in a save dialog.
struct SaveChoice {
  std::string path;
  int filter = 0;  // which "Name|pattern|" pair, from 0
  bool operator==(const SaveChoice&) const = default;
};

class Loop {
 public:
  virtual ~Loop() = default;
  // Any thread: runs call on the interface thread, soon or at `due`.
  virtual void post(std::function<void()> call) = 0;
  virtual void postAt(Millis due, std::function<void()> call) = 0;
  // Milliseconds on the loop's monotonic clock.
  virtual Millis now() const = 0;
  // Interface thread only: processes events until done() or the deadline.
  virtual void processEventsUntil(const std::function<bool()>& done, SteadyTime deadline) = 0;
  // Interface thread only: processes the events that are pending now.
  virtual void processPendingEvents() = 0;
  // Any thread: returns once at least ms have passed on the loop's clock. On
  // the interface thread events keep being processed meanwhile.
  virtual void pause(Millis ms) = 0;
  virtual bool isInterfaceThread() const = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Any thread: the state of a control or window changed.
  virtual void changed(Handle handle) = 0;
  // The rest run on the interface thread.
  virtual Answer message(Handle owner, const std::string& text, const std::string& title, MessageKind kind) = 0;
  // The chosen path and file type, or nothing when the dialog was cancelled.
  virtual std::optional<SaveChoice> saveFile(Handle owner, const SaveDialog& dialog) = 0;
  // Shows window as a modal dialog; returns once closed() is true.
  virtual void runModal(Handle window, const std::function<bool()>& closed) = 0;
  virtual void beginSystemMove(Handle window) = 0;
  virtual void minimize(Handle window) = 0;
  // Asks the user's attention for window without taking the focus: its
  // taskbar button flashes. Window 0 is the dialog shown next (a question
  // asked before any window of the program shows), once it shows.
  virtual void alert(Handle window) = 0;
  virtual void openUrl(const std::string& url) = 0;
  virtual Size screenSize() const = 0;
  // The user's desktop folder, or the home folder when there is none.
  virtual std::string desktopFolder() const = 0;
};

}  // namespace platform::window
