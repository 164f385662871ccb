#pragma once
// Paths that no other test shares. ctest runs tests as processes side by side,
// tests of other builds may run beside them, and a process may hold several
// tests in turn, so neither a fixed name nor an address is unique.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

#include "file_bytes.h"

namespace testing_support {

// A path in a folder of this process's own; nothing is there yet.
inline std::string freshTempPath(const std::string& name) {
  static const std::string* const folder = [] {
    std::random_device random;
    for (;;) {
      const std::string path = ::testing::TempDir() + "harvester_test_" + std::to_string(random());
      std::error_code error;
      if (std::filesystem::create_directory(path, error) || error) {
        if (error) ADD_FAILURE() << "no temporary folder: " << error.message();
        return new std::string(path + "/");
      }
    }
  }();
  static std::atomic<int> next{0};
  return *folder + std::to_string(next++) + "_" + name;
}

}  // namespace testing_support
