#pragma once
// The status strip: a small window docked above or below the main window that
// probes the site's search engine in the background and shows whether it
// answers. Its probes and nudges run on threads of their own and reach the
// widgets through the window layer.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/run_state.h"
#include "net/site.h"
#include "platform/window/ui.h"

namespace ui {

namespace window = platform::window;

inline constexpr int kStripHeight = 24;
inline constexpr int kStripCollapsed = 248;
inline constexpr int kStripExpanded = 692;
inline constexpr int kProbeIntervalMs = 20'000;
inline constexpr int kProbeTimeoutSeconds = 10;
// However fast probes fail, the next one starts no sooner than this after the
// last, so an unreachable site does not start threads as fast as they go.
inline constexpr int kProbeSpacingMs = 1'000;

class StatusStrip {
 public:
  // Listens to the main window's moves.
  StatusStrip(window::Ui& ui, app::RunState& state, const net::Site& site, window::Handle mainWindow);
  StatusStrip(const StatusStrip&) = delete;
  StatusStrip& operator=(const StatusStrip&) = delete;

  // Opens the strip flush with the main window's right edge and starts its
  // first probe. Interface thread.
  void open();
  // 时钟4's tick: opens the strip again, nudged, when it is missing.
  // Interface thread.
  void ensureStrip();
  // Destroys the strip; its probes end. Interface thread.
  void destroy();

  // The strip's window, or 0 while there is none. Any thread.
  window::Handle window() const;
  window::Handle statusLabel() const;  // 标签1
  window::Handle busyMessage() const;  // 标签2
  window::Handle timer() const;        // 时钟1

  // Puts the strip above the main window when the window's centre is lower
  // than 100 pixels above the screen's middle, else below it. Any thread.
  void placeStrip();
  // The strip's edge animation, away from the main window's edge it sits
  // on; ends where it is once the main window moves. Blocks; any thread.
  void nudgeStrip(std::uint64_t turn);

 private:
  struct Handles {
    window::Handle window = 0, 标签1 = 0, 标签2 = 0, 时钟1 = 0;
  };

  Handles current() const;
  void stripCreated(const Handles& strip);
  void mainMoved();
  void startNudge();
  // Starts probeServer on a thread of its own, spaced from the last start.
  void startProbe(const Handles& strip);
  void probeServer(const Handles& strip);
  void keepWithinMain(window::Handle strip);
  void setWidth(window::Handle strip, int width);

  window::Ui& ui_;
  app::RunState& state_;
  const net::Site& site_;
  const window::Handle main_;

  mutable std::mutex mutex_;
  Handles strip_;
  window::Millis lastProbeStart_;
  // Each move of the main window starts a new turn; a nudge goes on only
  // while its turn is the current one.
  std::atomic<std::uint64_t> nudgeTurn_{0};
};

}  // namespace ui
