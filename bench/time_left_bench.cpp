// One whole harvest, left alone, against the stand-in site run as its own
// program, that limits its rate and fails now and then, with a wall of
// verification pages and an outage in the contact run; beside it, the time
// left the status bar estimates, fed as its clock feeds it, against the time
// each stage really took. Prints, for each stage and for all together,
// "STAGE SECONDS SAMPLES SHOWN MEDIAN% WORST%": its length, the samples
// counted (every 5 s, leaving out its first tenth and its last minute), those
// with an estimate, and the median and worst absolute error of the estimates
// against the time that really remained.
//   time-left-bench SITE LISTINGS WALL-S OUTAGE-S TRACE [SITE-OPTION...]
// SITE is the directory-site program, run with the SITE-OPTIONs; at 30 % of
// the contact run it is restarted answering verification pages for WALL-S
// seconds, at 65 % stopped for OUTAGE-S seconds (refused connections) and
// started again. TRACE gets a line a second: seconds, stage, done, total,
// held, estimate (-1 for none).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_system.h"

extern char** environ;

namespace {

constexpr const char* kKeyword = "轴承";

// The stand-in site as a process of its own, on one port across restarts.
class SiteProcess {
 public:
  SiteProcess(std::string program, std::vector<std::string> options, std::filesystem::path folder)
      : program_(std::move(program)), options_(std::move(options)), folder_(std::move(folder)) {}
  ~SiteProcess() { stop(); }

  // Starts it with the extra options; false when it does not listen.
  bool start(const std::vector<std::string>& extra = {}) {
    const std::string out = (folder_ / ("site-" + std::to_string(++starts_) + ".out")).string();
    std::vector<std::string> args{program_, "--port", std::to_string(port_), "--log",
                                  (folder_ / ("site-" + std::to_string(starts_) + ".log")).string()};
    args.insert(args.end(), options_.begin(), options_.end());
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    // Its first line names its port.
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(out);
      std::string line;
      if (std::getline(in, line) && line.starts_with("listening on 127.0.0.1:")) {
        port_ = std::stoi(line.substr(line.rfind(':') + 1));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  int port() const { return port_; }

 private:
  std::string program_;
  std::vector<std::string> options_;
  std::filesystem::path folder_;
  pid_t pid_ = 0;
  int port_ = 0;
  int starts_ = 0;
};

struct Sample {
  double seconds;  // since the harvest began
  int stage;
  int done, total;
  bool held;
  std::optional<std::int64_t> left;
};

struct Errors {
  int samples = 0, shown = 0;
  std::vector<double> errors;
  void add(const Errors& other) {
    samples += other.samples;
    shown += other.shown;
    errors.insert(errors.end(), other.errors.begin(), other.errors.end());
  }
  void print(const std::string& name, double seconds) const {
    std::vector<double> sorted = errors;
    std::ranges::sort(sorted);
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    const double worst = sorted.empty() ? 0 : sorted.back();
    std::printf("%s %.0f %d %d %.0f%% %.0f%%\n", name.c_str(), seconds, samples, shown, 100 * median, 100 * worst);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: time-left-bench SITE LISTINGS WALL-S OUTAGE-S TRACE [SITE-OPTION...]\n");
    return 2;
  }
  const int listings = std::atoi(argv[2]);
  const int wallS = std::atoi(argv[3]), outageS = std::atoi(argv[4]);
  const std::filesystem::path trace = argv[5];
  std::vector<std::string> options{"--results", std::string(kKeyword) + "=" + std::to_string(listings)};
  options.insert(options.end(), argv + 6, argv + argc);
  SiteProcess site(argv[1], options, trace.parent_path());
  if (!site.start()) {
    std::fprintf(stderr, "the site did not start\n");
    return 1;
  }

  bench::BenchSystem s(std::to_string(site.port()));
  s.driver.onNextModal([&s](platform::window::Handle picker) { s.ui.userPress(s.ui.find(picker, "标签1"_gbk)); });
  s.ui.userType(s.control("编辑框_关键词"), platform::utf8ToGbk(kKeyword));
  const std::string csv = (trace.parent_path() / "harvest.csv").string();
  s.driver.answerNext(platform::window::Answer::Yes);
  s.driver.answerNextSave(csv);
  const auto finished = [&] { return s.driver.saveDialogs.size() == 1 && s.state().Idle; };

  // The loop's clock keeps to the real one, as the program's does: the
  // estimate and the site's waits both run in real time.
  const auto realStart = std::chrono::steady_clock::now();
  const platform::window::Millis loopStart = s.driver.now();
  const auto keepTime = [&] {
    const platform::window::Millis due = loopStart + bench::millisSince(realStart);
    if (due > s.driver.now()) s.driver.advance(due - s.driver.now());
  };
  s.ui.userClick(s.control("按钮_开始公司"));

  app::TimeLeft timeLeft;
  std::vector<Sample> samples;
  std::vector<double> stageEnds;
  std::int64_t phaseStart = -1;
  bool walled = false, outage = false;
  long long outageEndsMs = -1;  // when the site comes back, on the real clock
  platform::window::Millis nextSample = s.driver.now();
  const app::RunState& state = s.state();
  while (!finished()) {
    keepTime();
    s.driver.runUntil(finished, 20);
    if (s.driver.now() < nextSample) continue;
    nextSample += 1000;
    const double seconds = static_cast<double>(bench::millisSince(realStart)) / 1000;
    if (!state.Idle && state.RunStartMs != phaseStart) {
      if (phaseStart >= 0) stageEnds.push_back(seconds);
      phaseStart = state.RunStartMs;
    }
    const int stage = static_cast<int>(stageEnds.size());
    const int done = state.ProcessedCount, total = state.ResultCount;
    // Fed as the status bar's clock feeds its own.
    const std::optional<std::int64_t> left = timeLeft.sample(s.driver.now(), state.RunStartMs, done, total);
    samples.push_back({seconds, stage, done, total, state.SiteHold != app::RunState::kNotHeld, left});
    const double share = total > 0 ? static_cast<double>(done) / total : 0;
    if (stage == 1 && !walled && share >= 0.30) {
      walled = true;
      site.stop();
      site.start({"--outage-kind", "block", "--outage-at", "0", "--outage-s", std::to_string(wallS)});
      std::fprintf(stderr, "%.0f s: a wall of verification pages for %d s\n", seconds, wallS);
    }
    if (stage == 1 && !outage && share >= 0.65) {
      outage = true;
      site.stop();
      outageEndsMs = bench::millisSince(realStart) + outageS * 1000LL;
      std::fprintf(stderr, "%.0f s: the site away for %d s\n", seconds, outageS);
    }
    if (outageEndsMs >= 0 && bench::millisSince(realStart) >= outageEndsMs) {
      outageEndsMs = -1;
      if (!site.start()) {
        std::fprintf(stderr, "the site did not start again\n");
        return 1;
      }
    }
  }
  const double end = static_cast<double>(bench::millisSince(realStart)) / 1000;
  stageEnds.push_back(end);
  site.stop();

  std::ofstream out(trace);
  for (const Sample& sample : samples) {
    out << sample.seconds << ' ' << sample.stage << ' ' << sample.done << ' ' << sample.total << ' ' << sample.held
        << ' ' << (sample.left ? *sample.left : -1) << '\n';
  }
  out.close();
  Errors all;
  const char* const names[] = {"company", "contact"};
  for (std::size_t stage = 0; stage < stageEnds.size() && stage < 2; ++stage) {
    const double begin = stage == 0 ? 0 : stageEnds[stage - 1];
    const double length = stageEnds[stage] - begin;
    Errors errors;
    double nextCounted = begin;
    for (const Sample& sample : samples) {
      if (sample.stage != static_cast<int>(stage) || sample.seconds < nextCounted) continue;
      nextCounted = sample.seconds + 5;
      const double truly = stageEnds[stage] - sample.seconds;
      if (sample.seconds < begin + length / 10 || truly < 60) continue;
      ++errors.samples;
      if (!sample.left) continue;
      ++errors.shown;
      errors.errors.push_back(std::abs(static_cast<double>(*sample.left) - truly) / truly);
    }
    errors.print(names[stage], length);
    all.add(errors);
  }
  all.print("all", end);
  std::fflush(stdout);
  std::_Exit(0);
}
