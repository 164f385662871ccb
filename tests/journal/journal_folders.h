#pragma once
// Where the journal tests keep their data folders, and the journals in one.

#include <filesystem>
#include <string>
#include <vector>

#include "temp_paths.h"

namespace journal_testing {

inline std::filesystem::path u8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A data folder under a user name in Chinese, as a Chinese Windows or Linux
// user has it.
inline std::string freshDataFolder() {
  const std::string folder = testing_support::freshTempPath("用户") + "/share";
  std::filesystem::create_directories(u8(folder));
  return folder;
}

inline std::vector<std::filesystem::path> journals(const std::string& dataFolder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(u8(dataFolder) / "harvester", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("journal-") && name.ends_with(".db")) found.push_back(entry.path());
  }
  return found;
}

}  // namespace journal_testing
