/*
 * Stands in for the display's loop and renderer in tests. Posted calls wait in a map ordered by
 * due time, then by posting order, so calls due at the same time run in the order they were
 * posted. processPending runs whatever is due at the test clock, and advance walks the clock
 * through each due time. A pause on another thread waits until advance moves the clock. Questions,
 * save dialogs and modal windows take answers queued beforehand; a missing one goes to
 * onUnexpected, which aborts by default.
 */
#include "platform/headless/headless_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace platform::window {

HeadlessDriver::HeadlessDriver() : interfaceThread_(std::this_thread::get_id()) {
  onUnexpected = [](const std::string& what) {
    std::fprintf(stderr, "headless driver: unexpected %s\n", what.c_str());
    std::abort();
  };
}

void HeadlessDriver::post(std::function<void()> call) {
  {
    const std::lock_guard lock(mutex_);
    // The due time is the clock as it stands, so the call runs at the next processPending.
    queue_.emplace(std::make_pair(now_, order_++), std::move(call));
  }
  posted_.notify_all();
}

void HeadlessDriver::postAt(Millis due, std::function<void()> call) {
  {
    const std::lock_guard lock(mutex_);
    queue_.emplace(std::make_pair(due, order_++), std::move(call));
  }
  posted_.notify_all();
}

Millis HeadlessDriver::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

bool HeadlessDriver::isInterfaceThread() const { return std::this_thread::get_id() == interfaceThread_; }

bool HeadlessDriver::runOneDue() {
  std::function<void()> call;
  {
    const std::lock_guard lock(mutex_);
    // The call is taken out under the lock but run outside it, so it may post or read now()
    // itself.
    if (queue_.empty() || queue_.begin()->first.first > now_) return false;
    call = std::move(queue_.begin()->second);
    queue_.erase(queue_.begin());
  }
  call();
  return true;
}

void HeadlessDriver::processPending() {
  while (runOneDue()) {
  }
}

void HeadlessDriver::advance(Millis ms) {
  // For example, with the clock at 1'000'000, ms 500 and a timer due at 1'000'200: the clock moves
  // to 1'000'200, the timer runs, and the clock ends at 1'000'500.
  const Millis target = now() + ms;
  for (;;) {
    processPending();
    const std::lock_guard lock(mutex_);
    // A call that ran may have paused and moved the clock past target itself.
    if (queue_.empty() || queue_.begin()->first.first > target) {
      now_ = std::max(now_, target);
      break;
    }
    now_ = std::max(now_, queue_.begin()->first.first);
    // Wakes pauses on other threads at each step, not only at the end.
    clockMoved_.notify_all();
  }
  clockMoved_.notify_all();
  processPending();
}

void HeadlessDriver::pause(Millis ms) {
  if (isInterfaceThread()) {
    advance(ms);
    return;
  }
  std::unique_lock lock(mutex_);
  const Millis due = now_ + ms;
  // Only advance on the interface thread moves now_, so this returns only once the test advances
  // that far.
  clockMoved_.wait(lock, [&] { return now_ >= due; });
}

void HeadlessDriver::processEventsUntil(const std::function<bool()>& done, SteadyTime deadline) {
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    processPending();
    std::unique_lock lock(mutex_);
    // The short wait rechecks done() and the deadline even when nothing is posted.
    posted_.wait_for(lock, std::chrono::milliseconds(2));
  }
}

bool HeadlessDriver::runUntil(const std::function<bool()>& condition, int realTimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  processEventsUntil(condition, deadline);
  // Calls posted as the condition came true still run before returning.
  processPending();
  return condition();
}

void HeadlessDriver::unexpected(const std::string& what) { onUnexpected(what); }

Answer HeadlessDriver::message(Handle owner, const std::string& text, const std::string& title, MessageKind kind) {
  messages.push_back({owner, text, title, kind});
  // A copy: what the hook does may show further messages.
  if (onMessage) onMessage(Message(messages.back()));
  // A notice takes no queued answer.
  if (kind == MessageKind::Notice) return Answer::Ok;
  if (answers_.empty()) {
    unexpected("question: " + text);
    return Answer::No;
  }
  const Answer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<SaveChoice> HeadlessDriver::saveFile(Handle, const SaveDialog& dialog) {
  saveDialogs.push_back(dialog);
  if (saveAnswers_.empty()) {
    unexpected("save dialog: " + dialog.title);
    return std::nullopt;
  }
  std::optional<SaveChoice> choice = saveAnswers_.front();
  saveAnswers_.pop_front();
  return choice;
}

void HeadlessDriver::runModal(Handle window, const std::function<bool()>& closed) {
  if (modalActions_.empty()) {
    unexpected("modal window");
    return;
  }
  const std::function<void(Handle)> act = std::move(modalActions_.front());
  modalActions_.pop_front();
  act(window);
  processPending();
  // The action must close the window; its posted calls run first.
  if (!closed()) unexpected("modal window left open");
}

void HeadlessDriver::changed(Handle handle) {
  std::shared_ptr<const std::function<void(Handle)>> call;
  {
    const std::lock_guard lock(changedMutex_);
    // Copied under the lock and called outside it, so onChanged may replace the hook while an
    // earlier call still runs.
    call = onChanged_;
  }
  if (call) (*call)(handle);
}

void HeadlessDriver::onChanged(std::function<void(Handle)> call) {
  const std::lock_guard lock(changedMutex_);
  onChanged_ = call ? std::make_shared<const std::function<void(Handle)>>(std::move(call)) : nullptr;
}

}  // namespace platform::window
