#pragma once
// Waiting in real time for what another thread does, with a freeze guard no
// loaded machine comes near.

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Whether condition held within the guard.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds guard = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testing_support
