// Whole harvests in processes of their own, killed at each stage and restored
// by the next process, against the stand-in site; and a journal on a disk
// that fills.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "csv_reader.h"
#include "ctest_environment.h"
#include "headless_harvester.h"
#include "journal_folders.h"
#include "server.h"
#include "sqlite_integrity.h"
#include "temp_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using journal_testing::freshDataFolder;
using journal_testing::journals;
using testing_support::integrityOf;
using testing_support::Records;

// A freeze guard: only a hang comes near it.
constexpr auto kFreezeGuard = std::chrono::seconds(120);

constexpr int kListings = 1000;

// A harvest program of its own, its standard output read line by line.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& dataFolder) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = {"XDG_DATA_HOME=" + dataFolder};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    const std::string program = testing_support::fromCtest("JOURNAL_HARVEST");
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) kill();
    ::close(out_);
  }
  // The next line that begins with prefix; empty when the output ends first.
  std::string lineStarting(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + kFreezeGuard;
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.starts_with(prefix)) return line;
        continue;
      }
      pollfd ready{out_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
      char bytes[4096];
      const ssize_t n = ::read(out_, bytes, sizeof bytes);
      if (n <= 0) return {};
      buffer_.append(bytes, static_cast<std::size_t>(n));
    }
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    wait();
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

class JournalCrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = &testing_support::lasting<site::DirectorySite>(
        site::SiteOptions{.pinnedCounts = {{"阀门", kListings}}, .latencyMs = 20});
    ASSERT_GT(site->start(0), 0);
  }
  std::string port() const { return std::to_string(site->port()); }

  // Cells 1 to 9 by ID: the site's ground truth of both tasks, every ID once.
  using ById = std::map<std::string, std::vector<std::string>>;
  static ById truth() {
    ById rows;
    for (const char* mode : {"1", "3"}) {
      const Records records = testing_support::readCsvWithPython(
          testing_support::fromCtest("DIRECTORY_SITE") + " --dump 阀门 --results 阀门=" + std::to_string(kListings) +
              " --busmode " + mode,
          "utf-8");
      for (std::size_t r = 1; r < records.size(); ++r)
        rows.emplace(records[r][1], std::vector<std::string>(records[r].begin() + 1, records[r].end()));
    }
    return rows;
  }
  static ById exported(const std::string& csv) {
    const Records records = testing_support::readCsvFile(csv);
    ById rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
      EXPECT_EQ(records[r][0], std::to_string(r));
      EXPECT_TRUE(
          rows.emplace(records[r][1], std::vector<std::string>(records[r].begin() + 1, records[r].end())).second)
          << records[r][1] << " twice";
    }
    return rows;
  }

  // A new process restores what the killed one left (when shown is given,
  // the grids exactly as they stood), finishes the harvest and closes as the
  // user does; the export is the site's ground truth.
  void restoreAndFinish(const std::string& data, const std::string& shown = {}) {
    const std::string csv = testing_support::freshTempPath("restored.csv");
    Child restorer({"restore", port(), csv}, data);
    const std::string restored = restorer.lineStarting("restored");
    ASSERT_FALSE(restored.empty()) << "nothing restored";
    EXPECT_TRUE(restored.ends_with(" 0")) << restored << ": a row restored out of its place";
    const std::string grids = restorer.lineStarting("grids ");
    if (!shown.empty()) {
      EXPECT_EQ(grids.substr(6), shown) << "the grids as they stood on screen";
    }
    // The boxes and settings the harvest ran with, so that its rest runs
    // under the same rules and the export is named by its keyword.
    EXPECT_EQ(restorer.lineStarting("kept "), "kept 阀门 12 00 2");
    ASSERT_EQ(restorer.lineStarting("done"), "done");
    const std::string name = restorer.lineStarting("export-name ");
    EXPECT_FALSE(name.ends_with("-.csv")) << name;
    EXPECT_EQ(restorer.lineStarting("closed"), "closed");
    EXPECT_EQ(restorer.wait(), 0);
    EXPECT_EQ(exported(csv), truth());
    EXPECT_TRUE(journals(data).empty()) << "the close left a journal to offer";
  }

  static site::DirectorySite* site;
};
site::DirectorySite* JournalCrashTest::site = nullptr;

// Killed at each stage of a harvest, a process leaves a sound journal, and
// the next restores it and finishes with the same export.
TEST_F(JournalCrashTest, KilledAtEachStageThenRestoredAndFinished) {
  // Where the process holds, the journal has a second to catch up: then it
  // holds what was shown, or, halfway through the de-duplication's rebuild,
  // the grid before it.
  struct Point {
    const char* name;
    bool held, asShown;
  };
  for (const Point point : {Point{"company", false, false}, Point{"between", true, true}, Point{"contact", true, true},
                            Point{"dedupe", true, false}, Point{"export", false, false}}) {
    SCOPED_TRACE(point.name);
    const std::string data = freshDataFolder();
    std::string shown;
    {
      Child harvest({"harvest", port(), point.name, testing_support::freshTempPath("killed.csv"), "--workers", "12"},
                    data);
      if (point.asShown) shown = harvest.lineStarting("shown ").substr(6);
      ASSERT_EQ(harvest.lineStarting("kill"), "kill");
      if (point.held) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      harvest.kill();
    }
    const std::vector<fs::path> left = journals(data);
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(integrityOf(left[0]), "ok");
    restoreAndFinish(data, shown);
  }
}

TEST_F(JournalCrashTest, TwoCopiesAtOnceEachKeepTheirOwn) {
  const std::string data = freshDataFolder();
  Child killed({"harvest", port(), "between", testing_support::freshTempPath("killed.csv"), "--workers", "12"}, data);
  ASSERT_EQ(killed.lineStarting("kill"), "kill");
  Child closed({"harvest", port(), "none", testing_support::freshTempPath("closed.csv"), "--report"}, data);
  ASSERT_FALSE(closed.lineStarting("state").empty());
  EXPECT_EQ(journals(data).size(), 2U);
  ASSERT_TRUE(closed.lineStarting("done").starts_with("done"));
  EXPECT_EQ(closed.lineStarting("closed"), "closed");
  closed.wait();
  ASSERT_EQ(journals(data).size(), 1U) << "the copy closed by its user took its own journal along";
  killed.kill();
  restoreAndFinish(data);
}

// A journal that cannot be written costs the harvest nothing: it goes on in
// memory and says so once.
TEST_F(JournalCrashTest, AJournalThatCannotBeWrittenLeavesTheHarvestWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small or read-only folder needs root";
  struct Case {
    const char* what;
    const char* options;
  };
  for (const Case c : {Case{"read-only folder", "ro,size=1m"}, Case{"full disk", "size=48k"}}) {
    SCOPED_TRACE(c.what);
    const std::string data = freshDataFolder();
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, c.options) != 0) GTEST_SKIP() << "no tmpfs to mount";
    const std::string csv = testing_support::freshTempPath("unkept.csv");
    {
      Child harvest({"harvest", port(), "none", csv}, data);
      EXPECT_TRUE(harvest.lineStarting("done").ends_with(" journal-failed 1")) << "said once";
      EXPECT_EQ(harvest.lineStarting("closed"), "closed");
    }
    EXPECT_EQ(exported(csv), truth());
    EXPECT_TRUE(journals(data).empty()) << "a journal that failed is not offered later";
    ::umount(data.c_str());
  }
}

}  // namespace
