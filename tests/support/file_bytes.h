#pragma once
// Files as the tests and benchmarks read them back.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// A path (UTF-8, as the program's are) for the standard library's files,
// which on Windows read a narrow name in the system's code page.
inline std::filesystem::path utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// The bytes of the file at path; none when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(utf8Path(path), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace testing_support
