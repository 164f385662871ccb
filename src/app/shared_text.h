#pragma once

#include <mutex>
#include <string>

namespace app {

// A value that one thread replaces whole while others read it.
template <typename T>
class SharedValue {
 public:
  T get() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    const std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

using SharedText = SharedValue<std::string>;

}  // namespace app
