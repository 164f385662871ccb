#pragma once
// Where the journal tests keep their data folders, and the journals in one.

#include <filesystem>
#include <string>
#include <vector>

#include "temp_paths.h"

namespace journal_testing {

// A data folder under a user name in Chinese, as a Chinese Windows or Linux
// user has it.
inline std::string freshDataFolder() {
  const std::string folder = testing_support::freshTempPath("用户") + "/share";
  std::filesystem::create_directories(testing_support::utf8Path(folder));
  return folder;
}

inline std::vector<std::filesystem::path> journals(const std::string& dataFolder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(testing_support::utf8Path(dataFolder) / "harvester", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("journal-") && name.ends_with(".db")) found.push_back(entry.path());
  }
  return found;
}

}  // namespace journal_testing
