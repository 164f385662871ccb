#pragma once
// Paths that no other test shares. ctest runs tests as processes side by side,
// tests of other builds may run beside them, and a process may hold several
// tests in turn, so neither a fixed name nor an address is unique.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>

namespace testing_support {

// A path in a folder of this process's own; nothing is there yet.
inline std::string freshTempPath(const std::string& name) {
  static const std::string* const folder = [] {
    std::string pattern = ::testing::TempDir() + "harvester_test_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    return new std::string(pattern + "/");
  }();
  static std::atomic<int> next{0};
  return *folder + std::to_string(next++) + "_" + name;
}

}  // namespace testing_support
