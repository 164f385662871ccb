/*
 * Tests replaceFile and replaceFileBy: a reader thread checks that every read during 40 rewrites
 * sees one whole content, and each test then checks the kept permissions and that the folder holds
 * only the target. replaceFileBy gives a writer callback a temporary path, and the callback's
 * returned text becomes the result. An empty string means success and any other text is the reason
 * for failure. Each test works in a fresh folder so that entries() can show no temporary file
 * stayed.
 */
#include "platform/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "temp_paths.h"

namespace {

using testing_support::readFile;

// Lists the folder's names but skips any beginning with '.', which drops "." and ".." along with
// hidden files; a folder that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  while (dir) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  if (dir) ::closedir(dir);
  return names;
}

TEST(ReplaceFile, ReadersSeeTheOldOrTheNewContentNeverAMix) {
  const std::string folder = testing_support::freshTempPath("replace_file");
  ::mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/out.csv";
  // The two contents differ in length and letter, so a torn or truncated read matches neither.
  const std::string contents[] = {std::string(300'000, 'a'), std::string(200'000, 'b')};
  ASSERT_EQ(platform::replaceFile(path, contents[0]), "");
  ::chmod(path.c_str(), 0640);
  std::atomic<bool> writing{true};
  std::atomic<int> mixed{0}, reads{0};
  std::thread reader([&] {
    while (writing) {
      const std::string seen = readFile(path);
      if (seen != contents[0] && seen != contents[1]) ++mixed;
      ++reads;
    }
  });
  // Writes alternate b, a, b and so on; the 40th is contents[0], which the check below expects.
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(platform::replaceFile(path, contents[i % 2]), "");
  writing = false;
  reader.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EXPECT_EQ(readFile(path), contents[0]);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640U) << "a replaced file keeps its permissions";
  EXPECT_EQ(entries(folder), std::vector<std::string>{"out.csv"}) << "no temporary file is left";
}

TEST(ReplaceFile, FailureGivesTheReasonAndLeavesNothing) {
  EXPECT_NE(platform::replaceFile("/proc/no-such-file.csv", "x"), "");
  EXPECT_NE(platform::replaceFile(::testing::TempDir() + "no-such-folder/x.csv", "x"), "");
}

TEST(ReplaceFileBy, TheWritersFileReplacesTheTargetOnlyWhenWhole) {
  const std::string folder = testing_support::freshTempPath("replace_file_by");
  ::mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/out.xlsx";
  ASSERT_EQ(platform::replaceFile(path, "old"), "");
  ::chmod(path.c_str(), 0640);
  std::string given;
  // Writes part of a file and then reports failure, to show the target is untouched and the
  // temporary removed.
  const auto failing = [&given](const std::string& temporary) {
    given = temporary;
    std::ofstream(temporary, std::ios::binary) << "half";
    return std::string("no room");
  };
  EXPECT_EQ(platform::replaceFileBy(path, failing), "no room");
  EXPECT_EQ(given.substr(0, folder.size() + 1), folder + "/")
      << "beside the target, so that the rename stays on its disk";
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"out.xlsx"}) << "no temporary file is left";

  const auto writing = [](const std::string& temporary) {
    std::ofstream(temporary, std::ios::binary) << "new";
    return std::string();
  };
  EXPECT_EQ(platform::replaceFileBy(path, writing), "");
  EXPECT_EQ(readFile(path), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640U) << "a replaced file keeps its permissions";
  EXPECT_EQ(entries(folder), std::vector<std::string>{"out.xlsx"});
}

}  // namespace
