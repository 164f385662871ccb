// Whole headless harvests under Wine against the stand-in site on Linux,
// through the proxy address: the export equals the site's ground truth
// (directory-site --dump, which scripts/windows writes into DUMP_FOLDER),
// also for a harvest ended by TerminateProcess and restored by a new process.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "csv_text.h"
#include "file_bytes.h"
#include "headless_harvester.h"
#include "platform/codepage.h"
#include "sqlite_integrity.h"
#include "windows_site.h"

namespace {

using platform::utf8ToGbk;
using testing_support::integrityOf;
using Records = std::vector<std::vector<std::string>>;
using testing_support::readCsvText;
using testing_support::readFile;
// Cells 1 to 9 of a row (ID to address), keyed by ID.
using ById = std::map<std::string, std::vector<std::string>>;

// Upper bound on each wait here, both for the export to appear and for a child's next output line.
constexpr auto kFreezeGuard = std::chrono::minutes(5);

// Skips the header row and flags any row of fewer than ten cells; emplace keeps the first of rows
// sharing an ID, so callers compare the row count as well.
ById byId(const Records& records) {
  ById rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    EXPECT_GE(records[r].size(), 10U) << r;
    if (records[r].size() < 10) continue;
    rows.emplace(records[r][1], std::vector<std::string>(records[r].begin() + 1, records[r].end()));
  }
  return rows;
}

struct Harvest {
  const char* keyword;
  const char* dumpName;  // of its ground truth in DUMP_FOLDER, ASCII like every path a narrow stream opens
  bool hasCategories;    // the site asks for one; "所有" is taken
};

class WindowsHarvest : public ::testing::TestWithParam<Harvest> {};

TEST_P(WindowsHarvest, ExportEqualsTheSitesGroundTruth) {
  const Harvest harvest = GetParam();
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>(testing_support::windowsSite());
  platform::window::Ui& ui = system.ui;
  ui.userType(system.control("编辑框_超时"), "60");
  // Each box is clicked only when checked, so both end unchecked whatever their starting state.
  for (const char* box : {"选择框_手机电话识别", "选择框_手机号强过滤"}) {
    if (ui.checked(system.control(box))) ui.userClick(system.control(box));
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  char folder[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, temp, -1, folder, sizeof folder, nullptr, nullptr);
  const std::string path =
      std::string(folder) + "harvest_" + std::to_string(GetCurrentProcessId()) + "_" + harvest.dumpName + ".csv";
  DeleteFileA(path.c_str());
  // Both answers are queued before the click, because the harvest asks its question and opens the
  // save dialog only later.
  system.driver.answerNext(platform::window::Answer::Yes);
  system.driver.answerNextSave(path);
  if (harvest.hasCategories) {
    // When the site asks for a category, the picker's first tag is pressed.
    system.driver.onNextModal(
        [&ui](platform::window::Handle picker) { ui.userPress(ui.find(picker, utf8ToGbk("标签1"))); });
  }
  ui.userType(system.control("编辑框_关键词"), utf8ToGbk(harvest.keyword));
  ui.userClick(system.control("按钮_开始公司"));

  // Readable once the export's move has let go of it: Wine's move holds the
  // file open a moment after it stands under its name.
  const auto exported = [&path] { return !readFile(path).empty(); };
  const auto deadline = std::chrono::steady_clock::now() + kFreezeGuard;
  // Each pass moves the clock 100 ms and lets pending work run, ending once the file has content
  // and the state is idle, or at the deadline.
  while (!(exported() && system.state().Idle) && std::chrono::steady_clock::now() < deadline) {
    system.driver.advance(100);
    system.driver.runUntil([&] { return exported() && system.state().Idle; }, 5);
  }
  ASSERT_TRUE(exported()) << "no export within the freeze guard";

  const Records rows = readCsvText(platform::gbkToUtf8(readFile(path)));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"序", "ID", "公司名", "联系人", "手机", "电话", "传真", "邮箱", "QQ", "地址"}));
  // The first column must count 1, 2, 3 … down the rows.
  for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r][0], std::to_string(r));
  const std::string dump = readFile(testing_support::fromCtest("DUMP_FOLDER") + "\\" + harvest.dumpName + ".csv");
  ASSERT_FALSE(dump.empty());
  const ById truth = byId(readCsvText(dump));
  EXPECT_EQ(byId(rows), truth);
  // byId collapses duplicate IDs, so only this count shows a company exported twice.
  EXPECT_EQ(rows.size() - 1, truth.size()) << "every company once";
}

INSTANTIATE_TEST_SUITE_P(Keywords, WindowsHarvest,
                         ::testing::Values(Harvest{"五金", "wujin", false}, Harvest{"轴承", "zhoucheng", true}));

// A harvest program of its own (journal-harvest.exe, beside this one) with
// LOCALAPPDATA of the test's choosing, its standard output read line by line.
class Child {
 public:
  Child(const std::wstring& arguments, const std::filesystem::path& localAppData) {
    // The pipe's handles are inheritable so the child gets the write end; the read end is then
    // made non-inheritable so only this process holds it.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE write = nullptr;
    EXPECT_TRUE(CreatePipe(&read_, &write, &inherited, 0));
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring environment;
    wchar_t* all = GetEnvironmentStringsW();
    // Copies every variable except LOCALAPPDATA, matched without regard to case over its 13
    // characters, then appends the chosen one; each entry ends in a null, and std::wstring's own
    // terminator supplies the block's final one.
    for (const wchar_t* e = all; *e; e += wcslen(e) + 1) {
      if (_wcsnicmp(e, L"LOCALAPPDATA=", 13) != 0) environment.append(e).push_back(L'\0');
    }
    FreeEnvironmentStringsW(all);
    environment.append(L"LOCALAPPDATA=" + localAppData.wstring()).push_back(L'\0');
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring program = (std::filesystem::path(self).parent_path() / L"journal-harvest.exe").wstring();
    // The program path is quoted so a folder with spaces stays one argument; command.data() is
    // passed because CreateProcessW may write into the command line.
    std::wstring command = L"\"" + program + L"\" " + arguments;
    EXPECT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                               environment.data(), nullptr, &startup, &process_));
    // Closing this copy of the write end leaves the child's as the only one, so ReadFile fails or
    // returns 0 once the child ends, and the reader thread then sets ended_.
    CloseHandle(write);
    reader_ = std::thread([this] {
      char bytes[4096];
      DWORD n = 0;
      while (ReadFile(read_, bytes, sizeof bytes, &n, nullptr) && n > 0) {
        const std::lock_guard lock(mutex_);
        buffer_.append(bytes, n);
        arrived_.notify_all();
      }
      const std::lock_guard lock(mutex_);
      ended_ = true;
      arrived_.notify_all();
    });
  }
  ~Child() {
    // Terminating first ends the child's hold on the pipe, so the reader thread can finish and be
    // joined.
    terminate();
    reader_.join();
    CloseHandle(read_);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  // The next line that begins with prefix; empty when the output ends first.
  std::string lineStarting(const std::string& prefix) {
    // Consumes whole lines from buffer_, dropping those without the prefix and stripping a
    // trailing carriage return; it waits only when no full line is buffered, and returns empty
    // when output has ended or the guard expires.
    const auto deadline = std::chrono::steady_clock::now() + kFreezeGuard;
    std::unique_lock lock(mutex_);
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(prefix)) return line;
        continue;
      }
      if (ended_ ||
          !arrived_.wait_until(lock, deadline, [this] { return ended_ || buffer_.find('\n') != std::string::npos; }))
        return {};
    }
  }
  void terminate() {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  DWORD wait() {
    WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  HANDLE read_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string buffer_;
  bool ended_ = false;
};

std::vector<std::filesystem::path> journals(const std::filesystem::path& localAppData) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // With an error_code the loop finds nothing, instead of throwing, when the harvester folder does
  // not exist.
  for (const auto& entry : std::filesystem::directory_iterator(localAppData / L"harvester", error)) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.starts_with(L"journal-") && name.ends_with(L".db")) found.push_back(entry.path());
  }
  return found;
}

// Ended by TerminateProcess at each stage of a harvest of two queued tasks,
// a process leaves a sound journal under a user folder named in Chinese; the
// next restores it, finishes it with 开始任务 and 采集信息②, and exports the
// site's ground truth.
TEST(WindowsJournal, TerminatedAtEachStageThenRestoredAndFinished) {
  // The ground truth of the two queued tasks, merged by ID.
  ById truth;
  for (const char* dump : {"famen-1", "famen-3"}) {
    const ById rows = byId(readCsvText(readFile(testing_support::fromCtest("DUMP_FOLDER") + "\\" + dump + ".csv")));
    ASSERT_FALSE(rows.empty()) << dump;
    truth.insert(rows.begin(), rows.end());
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // Passed through a path to turn the narrow value into a wide string for the command lines.
  const std::wstring port = std::filesystem::path(testing_support::fromCtest("SITE_PORT")).wstring();
  struct Point {
    const wchar_t* name;
    // Whether the child is left running 1.5 s after it reports the stage, before it is terminated.
    bool held;
  };
  int run = 0;
  for (const Point point : {Point{L"company", false}, Point{L"between", true}, Point{L"contact", false},
                            Point{L"dedupe", true}, Point{L"export", false}}) {
    SCOPED_TRACE(std::filesystem::path(point.name).string());
    // The process id and run number keep each stage's folders and files apart.
    const std::wstring name = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++run);
    // LOCALAPPDATA under a Chinese-named user folder, created fresh for each stage.
    const std::filesystem::path data = std::filesystem::path(temp) / (L"用户_" + name) / L"AppData" / L"Local";
    std::filesystem::create_directories(data);
    const std::wstring killed = std::wstring(temp) + L"killed_" + name + L".csv";
    const std::string restored = std::filesystem::path(std::wstring(temp) + L"restored_" + name + L".csv").string();
    {
      // Scoped so the child is terminated and its reader joined before the journal is inspected.
      Child harvest(L"harvest " + port + L" " + point.name + L" " + killed, data);
      // The child prints a line starting "kill" when it reaches the named stage.
      ASSERT_EQ(harvest.lineStarting("kill"), "kill");
      if (point.held) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      harvest.terminate();
    }
    const auto left = journals(data);
    // Exactly one journal must remain, and SQLite's integrity check must report ok.
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(integrityOf(left[0]), "ok");

    Child restorer(L"restore " + port + L" " + std::filesystem::path(restored).wstring(), data);
    const std::string counts = restorer.lineStarting("restored");
    ASSERT_FALSE(counts.empty()) << "nothing restored";
    // The restorer's line must end in a count of 0.
    EXPECT_TRUE(counts.ends_with(" 0")) << counts << ": a row restored out of its place";
    ASSERT_EQ(restorer.lineStarting("done"), "done");
    // After done, the restorer must report closed and exit with code 0.
    EXPECT_EQ(restorer.lineStarting("closed"), "closed");
    EXPECT_EQ(restorer.wait(), 0U);
    const Records rows = readCsvText(platform::gbkToUtf8(readFile(restored)));
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r][0], std::to_string(r));
    EXPECT_EQ(byId(rows), truth);
    EXPECT_EQ(rows.size() - 1, truth.size()) << "every company once";
    // After the close, no journal may remain in the folder.
    EXPECT_TRUE(journals(data).empty()) << "the close left a journal to offer";
  }
}

}  // namespace
