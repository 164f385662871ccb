#include "app/work_distributor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/pace.h"
#include "net/answer_kind.h"
#include "waiting.h"

namespace {

using app::WorkDistributor;
using net::AnswerKind;
using testing_support::waitFor;
constexpr auto kSearch = app::Pace::Host::Search;
constexpr auto kShops = app::Pace::Host::Shops;

// Records which started thread handled which items.
struct Recorder {
  std::mutex mutex;
  std::map<int, std::vector<int>> itemsByThread;  // thread start order -> items in order
  int started = 0;

  app::ThreadStarter starter() {
    return [this](std::function<void()> body) {
      int index;
      {
        const std::lock_guard lock(mutex);
        index = started++;
        itemsByThread[index];
      }
      std::thread([this, index, body = std::move(body)] {
        current() = index;
        body();
      }).detach();
      return true;
    };
  }
  app::ItemRoutine routine() {
    return [this](int item) {
      const std::lock_guard lock(mutex);
      itemsByThread[current()].push_back(item);
    };
  }
  static int& current() {
    thread_local int index = -1;
    return index;
  }
};

std::vector<int> range(int first, int last) {
  std::vector<int> items;
  for (int i = first; i <= last; ++i) items.push_back(i);
  return items;
}

TEST(WorkDistributor, WorkedExamples) {
  struct Case {
    int n, t;
    std::vector<std::pair<int, int>> blocks;  // in start order: the remainder worker first
  };
  auto regular = [](int count, int size, int from = 1) {
    std::vector<std::pair<int, int>> blocks;
    for (int k = 0; k < count; ++k) blocks.emplace_back(from + k * size, from + (k + 1) * size - 1);
    return blocks;
  };
  auto with = [](std::pair<int, int> remainder, std::vector<std::pair<int, int>> blocks) {
    blocks.insert(blocks.begin(), remainder);
    return blocks;
  };
  const Case cases[] = {
      {23, 5, with({21, 23}, regular(4, 5))},
      {20, 5, regular(5, 4)},
      {100, 15, with({99, 100}, regular(14, 7))},
      {16, 15, with({15, 16}, regular(14, 1))},
      {29, 15, with({29, 29}, regular(14, 2))},
      {6, 4, regular(3, 2)},
      {5, 2, regular(1, 5)},
      {3, 15, regular(3, 1)},
      {7, 1, regular(1, 7)},
      {4, 4, regular(4, 1)},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    WorkDistributor distributor(recorder.starter());
    distributor.distributeWork(recorder.routine(), c.n, c.t);
    ASSERT_TRUE(waitFor([&] { return distributor.countDoneItems() == c.n; })) << c.n << "/" << c.t;
    const std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.started, static_cast<int>(c.blocks.size())) << c.n << "/" << c.t;
    for (std::size_t k = 0; k < c.blocks.size(); ++k) {
      EXPECT_EQ(recorder.itemsByThread[static_cast<int>(k)], range(c.blocks[k].first, c.blocks[k].second))
          << c.n << "/" << c.t << " thread " << k;
    }
  }
}

// Holds items until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::set<int> entered;
  void pass(int item) {
    std::unique_lock lock(mutex);
    entered.insert(item);
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  void release() {
    const std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  bool waitEntered(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered.size() >= count; });
  }
};

TEST(WorkDistributor, StopSkipsWhatIsNotBegunAndFlagsWhatIsInProgress) {
  Gate gate;
  WorkDistributor distributor;
  distributor.distributeWork([&](int item) { gate.pass(item); }, 10, 2);
  ASSERT_TRUE(gate.waitEntered(2));
  distributor.requestStop();
  EXPECT_TRUE(distributor.StopRequested());
  gate.release();
  ASSERT_TRUE(waitFor([&] { return distributor.countDoneItems() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(distributor.countDoneItems(), 2);
  EXPECT_EQ(gate.entered, (std::set<int>{1, 6}));
}

TEST(WorkDistributor, StaleWorkerNeverTouchesTheNextDistribution) {
  Gate gate;
  std::atomic<int> oldCalls{0};
  std::mutex mutex;
  std::vector<int> newItems;
  WorkDistributor distributor;
  distributor.distributeWork(
      [&](int item) {
        ++oldCalls;
        gate.pass(item);
      },
      4, 1);
  ASSERT_TRUE(gate.waitEntered(1));
  distributor.requestStop();
  distributor.distributeWork(
      [&](int item) {
        const std::lock_guard lock(mutex);
        newItems.push_back(item);
      },
      3, 3);
  EXPECT_FALSE(distributor.StopRequested());
  ASSERT_TRUE(waitFor([&] { return distributor.countDoneItems() == 3; }));
  gate.release();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(oldCalls.load(), 1);
  EXPECT_EQ(distributor.countDoneItems(), 3);
  const std::lock_guard lock(mutex);
  std::sort(newItems.begin(), newItems.end());
  EXPECT_EQ(newItems, (std::vector<int>{1, 2, 3}));
}

// The pace: the worker count caps what is at the site; the site's word sets
// a rate a tenth under what it just took, once for a burst; time-outs count
// only as a wave; a Retry-After holds every item back.
TEST(Pace, WorkersCapRatesFollowPushbackAndRetryAfterHolds) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(2, 1, kSearch);
  int checks = 0;
  const auto giveUpAfterAWhile = [&checks] { return ++checks > 3; };
  ASSERT_TRUE(pace.enter({}));
  ASSERT_TRUE(pace.enter({}));
  EXPECT_FALSE(pace.enter(giveUpAfterAWhile)) << "a third item waits while two are at the site";
  // Fifty answers, the first thirty of them sound.
  for (int i = 0; i < 48; ++i) {
    pace.leave(i < 30);
    ASSERT_TRUE(pace.enter({}));
  }
  pace.leave(false);
  pace.leave(false);
  for (int i = 0; i < 5; ++i) pace.pushBack(app::Pace::Signal::Trouble, 0, kSearch);
  EXPECT_EQ(pace.rate(), 0) << "five time-outs among fifty answers are noise";
  pace.pushBack(app::Pace::Signal::SlowDown, 2, kSearch);
  EXPECT_EQ(pace.rate(), 27) << "a tenth under the 30 items the site took in the last second, not the 50 sent";
  EXPECT_EQ(shown.SlowedTo, 27);
  pace.pushBack(app::Pace::Signal::SlowDown, 2, kSearch);
  EXPECT_EQ(pace.rate(), 27) << "one burst of pushback is one signal";
  checks = 0;
  EXPECT_FALSE(pace.enter(giveUpAfterAWhile)) << "nothing goes to the site before the Retry-After";
}

// A company page is asked for in two forms: the rate a company run learns is
// in requests, so that the contact run after it, one request an item, keeps
// to what the site allows.
TEST(Pace, RateCountsRequestsNotItems) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(10, 2, kSearch);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(pace.enter({}));
    pace.leave(true);
  }
  pace.pushBack(app::Pace::Signal::SlowDown, 0, kSearch);
  EXPECT_EQ(pace.rate(), 18) << "ten pages of two requests each are twenty requests";
}

// An item that waits for a place while the others are at the site sleeps
// until one leaves, looking at its stop no more than every 100 ms.
TEST(Pace, AWaitForAPlaceSleeps) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(1, 1, kSearch);
  ASSERT_TRUE(pace.enter({}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  EXPECT_FALSE(pace.enter([until] { return std::chrono::steady_clock::now() >= until; }));
  EXPECT_LE(pace.wakeUps(), 15) << "about ten looks in a second";
}

std::int64_t secondsLeft(const app::RunState& shown) {
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  return (shown.SiteHoldUntilMs - now + 999) / 1000;
}

// A Retry-After up to the ceiling holds the items back and is shown, also to
// the next run; a longer one, and trouble alone from several addresses for
// five seconds, are an outage: one item asks at a time, at the outage's
// interval, until the site answers.
TEST(Pace, RetryAfterIsShownAndTheSitesLongTroubleIsAnOutage) {
  app::RunState shown;
  app::Pace pace(shown);
  int looks = 0;
  const auto giveUpAfterAWhile = [&looks] { return ++looks > 3; };
  pace.start(4, 1, kSearch);
  EXPECT_FALSE(pace.answer({.status = 503, .retryAfterSeconds = 20}, AnswerKind::ErrorStatus, "/a", kSearch))
      << "twenty seconds are honoured";
  EXPECT_EQ(shown.SiteHold, app::RunState::kRetryAfter);
  EXPECT_EQ(secondsLeft(shown), 20);
  EXPECT_FALSE(pace.enter(giveUpAfterAWhile));
  pace.stop();
  EXPECT_EQ(shown.SiteHold, app::RunState::kNotHeld) << "nothing is shown between runs";
  pace.start(4, 1, kSearch);
  EXPECT_EQ(shown.SiteHold, app::RunState::kRetryAfter) << "the next run shows what the site asked";

  app::RunState shownToo;
  app::Pace outage(shownToo);
  outage.start(4, 1, kSearch);
  EXPECT_TRUE(outage.answer({.status = 503, .retryAfterSeconds = 3600}, AnswerKind::ErrorStatus, "/a", kSearch))
      << "an hour is an outage";
  EXPECT_EQ(shownToo.SiteHold, app::RunState::kSiteDown);
  EXPECT_EQ(secondsLeft(shownToo), 60);
  looks = 0;
  EXPECT_FALSE(outage.enter(giveUpAfterAWhile)) << "nobody asks before the outage's next ask";
  EXPECT_FALSE(outage.answer({.status = 200}, AnswerKind::Page, "/b", kSearch)) << "a page ends the outage";
  EXPECT_EQ(shownToo.SiteHold, app::RunState::kNotHeld);
  EXPECT_TRUE(outage.enter({}));
  outage.leave(true);

  // Trouble: nothing, a time-out, a verification page, from three addresses.
  const std::tuple<net::FetchReport, AnswerKind, const char*> trouble[] = {
      {{}, AnswerKind::NoAnswer, "/1"},
      {{.timedOut = true}, AnswerKind::NoAnswer, "/2"},
      {{.status = 200}, AnswerKind::Wall, "/3"}};
  for (const auto& [report, kind, address] : trouble)
    EXPECT_FALSE(outage.answer(report, kind, address, kSearch)) << "not yet five seconds";
  EXPECT_FALSE(outage.answer({.status = 404}, AnswerKind::ErrorStatus, "/4", kSearch))
      << "a site that answers is up, whatever it answers";
  std::this_thread::sleep_for(std::chrono::milliseconds(5100));
  for (const auto& [report, kind, address] : trouble) outage.answer(report, kind, address, kSearch);
  EXPECT_TRUE(outage.answer({.status = 502}, AnswerKind::ErrorStatus, "/1", kSearch))
      << "five seconds of trouble from three addresses";
  EXPECT_EQ(secondsLeft(shownToo), 5) << "the first ask comes five seconds after";
  EXPECT_EQ(shownToo.SiteHold, app::RunState::kSiteDown) << "a verification page now and then is no wall";
}

// An outage whose answers are mostly the verification page is told apart,
// as the site's own page is met with it too; each outage is counted once as
// it begins, and a page ends it.
TEST(Pace, AWallOfVerificationPagesIsToldApart) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(4, 1, kSearch);
  for (const char* address : {"/a", "/b", "/c", "/a", "/b"})
    pace.answer({.status = 200}, AnswerKind::Wall, address, kSearch);
  ASSERT_TRUE(pace.down(kSearch));
  EXPECT_EQ(shown.SiteHold, app::RunState::kVerification);
  EXPECT_EQ(shown.SiteOutages, 1);
  EXPECT_TRUE(pace.answer({.status = 200}, AnswerKind::Wall, "/", kSearch, app::Pace::Asked::Site));
  EXPECT_TRUE(pace.answer({.timedOut = true}, AnswerKind::NoAnswer, "/c", kSearch));
  EXPECT_EQ(shown.SiteHold, app::RunState::kVerification) << "still mostly the wall";
  EXPECT_EQ(shown.SiteOutages, 1);
  EXPECT_FALSE(pace.answer({.status = 200}, AnswerKind::Page, "/", kSearch, app::Pace::Asked::Site));
  EXPECT_EQ(shown.SiteHold, app::RunState::kNotHeld);

  for (const char* address : {"/d", "/e", "/f", "/d", "/e"})
    pace.answer({.status = 503}, AnswerKind::ErrorStatus, address, kSearch);
  ASSERT_TRUE(pace.down(kSearch));
  EXPECT_EQ(shown.SiteHold, app::RunState::kSiteDown);
  EXPECT_EQ(shown.SiteOutages, 2);
}

// One address's trouble, however long it lasts, is its own; so is that of
// two. Five answers of trouble in a row from three addresses are the site's.
TEST(Pace, ADeadAddressIsNoDeadSite) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(4, 1, kSearch);
  for (int i = 0; i < 20; ++i)
    EXPECT_FALSE(pace.answer({.status = 500}, AnswerKind::ErrorStatus, "/dead", kSearch)) << i;
  EXPECT_FALSE(pace.answer({.status = 200}, AnswerKind::Page, "/ok", kSearch));
  for (int i = 0; i < 20; ++i)
    EXPECT_FALSE(pace.answer({.status = 500}, AnswerKind::ErrorStatus, i % 2 ? "/a" : "/b", kSearch)) << i;
  std::this_thread::sleep_for(std::chrono::milliseconds(5100));
  EXPECT_FALSE(pace.answer({.timedOut = true}, AnswerKind::NoAnswer, "/a", kSearch))
      << "two addresses, five seconds on";
  EXPECT_FALSE(pace.answer({.status = 200}, AnswerKind::Page, "/c", kSearch));
  for (const char* address : {"/a", "/b", "/a", "/b"})
    EXPECT_FALSE(pace.answer({.status = 500}, AnswerKind::ErrorStatus, address, kSearch));
  EXPECT_TRUE(pace.answer({.status = 500}, AnswerKind::ErrorStatus, "/c", kSearch))
      << "the fifth in a row, from a third address";
}

// Dead is judged while the host answers. An outage in which the host's check
// failed was the host's: however often the same twenty shops go away with
// it, every answer after the outage began holds its item. Addresses that
// fail in two outages that the check ended without failing are dead: their
// trouble is evidence no more, so their items spend their tries, until one
// of them answers.
TEST(Pace, DeadIsJudgedWhileTheHostAnswers) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(4, 1, kShops);
  const net::FetchReport failed{.status = 500};
  for (int outage = 0; outage < 3; ++outage) {
    int held = 0;
    for (int round = 0; round < 4; ++round) {
      for (int shop = 0; shop < 20; ++shop) {
        const std::string address = "/" + std::to_string(shop) + ".shop/contact.html";
        held += pace.answer(failed, AnswerKind::ErrorStatus, address, kShops) ? 1 : 0;
      }
    }
    EXPECT_EQ(held, 76) << "outage " << outage << ": every answer from the fifth on";
    EXPECT_TRUE(pace.answer(failed, AnswerKind::ErrorStatus, "/known", kShops, app::Pace::Asked::Site));
    EXPECT_FALSE(pace.answer({.status = 200}, AnswerKind::Page, "/known", kShops, app::Pace::Asked::Site));
  }
  for (int outage = 0; outage < 2; ++outage) {
    for (const char* address : {"/a", "/b", "/c", "/a", "/b"})
      pace.answer(failed, AnswerKind::ErrorStatus, address, kShops);
    ASSERT_TRUE(pace.down(kShops));
    EXPECT_FALSE(pace.answer({.status = 200}, AnswerKind::Page, "/known", kShops, app::Pace::Asked::Site))
        << "the check answers at once";
  }
  for (int i = 0; i < 10; ++i) {
    for (const char* address : {"/a", "/b", "/c"})
      EXPECT_FALSE(pace.answer(failed, AnswerKind::ErrorStatus, address, kShops)) << "dead";
  }
  EXPECT_FALSE(pace.answer({.status = 200}, AnswerKind::Page, "/a", kShops)) << "a dead address that answers";
  for (const char* address : {"/a", "/d", "/e", "/a", "/d"})
    pace.answer(failed, AnswerKind::ErrorStatus, address, kShops);
  EXPECT_TRUE(pace.down(kShops)) << "its trouble is evidence again, with that of two others";
}

// The search engine and the shops are judged apart: an outage or a
// Retry-After of one holds only its own items, and what holds the running
// host is what shows. An outage of mostly busy pages is the busy engine.
TEST(Pace, HostsAreJudgedApart) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(4, 2, kSearch);
  for (const char* address : {"/s-1", "/s-2", "/s-3", "/s-1", "/s-2"})
    pace.answer({.status = 200}, AnswerKind::Busy, address, kSearch);
  ASSERT_TRUE(pace.down(kSearch));
  EXPECT_EQ(shown.SiteHold, app::RunState::kEngineBusy);
  EXPECT_FALSE(pace.down(kShops));
  pace.stop();
  pace.start(4, 1, kShops);
  EXPECT_EQ(shown.SiteHold, app::RunState::kNotHeld) << "a contact run never waits on the engine";
  ASSERT_TRUE(pace.enter({}));
  pace.leave(true);
  EXPECT_FALSE(pace.answer({.status = 503, .retryAfterSeconds = 30}, AnswerKind::ErrorStatus, "/x", kShops));
  EXPECT_EQ(shown.SiteHold, app::RunState::kRetryAfter);
  for (const char* address : {"/a", "/b", "/c", "/a", "/b"})
    pace.answer({.timedOut = true}, AnswerKind::NoAnswer, address, kShops);
  EXPECT_TRUE(pace.down(kShops));
  EXPECT_EQ(shown.SiteHold, app::RunState::kSiteDown);
  pace.begin();
  EXPECT_EQ(shown.SiteHold, app::RunState::kEngineBusy) << "a probe meets the engine's own outage";
  EXPECT_FALSE(pace.answer({.status = 200}, AnswerKind::Page, "/probe", kSearch, app::Pace::Asked::Site));
  EXPECT_EQ(shown.SiteHold, app::RunState::kNotHeld) << "the shops' Retry-After and outage hold no search";
  EXPECT_TRUE(pace.down(kShops));
  EXPECT_EQ(pace.knownPage(kShops), "") << "no contact page answered yet";
}

// A run, a probe and a queue's next task begin under the outage the last one
// met: nobody asks before its next ask.
TEST(Pace, AnOutageOutlivesItsRun) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(4, 1, kSearch);
  EXPECT_TRUE(pace.answer({.status = 503, .retryAfterSeconds = 3600}, AnswerKind::ErrorStatus, "/a", kSearch));
  pace.stop();
  for (const bool probe : {true, false}) {
    probe ? pace.begin() : pace.start(15, 1, kSearch);
    EXPECT_TRUE(pace.down(kSearch));
    EXPECT_EQ(shown.SiteHold, app::RunState::kSiteDown);
    EXPECT_GT(pace.nextAsk(kSearch), std::chrono::steady_clock::now() + std::chrono::seconds(50));
    int looks = 0;
    EXPECT_FALSE(pace.enter([&looks] { return ++looks > 3; }));
    pace.stop();
  }
}

// Only the item that asks for the outage gives up the asking turn: an item
// sent before the outage that leaves lets nobody else ask.
TEST(Pace, OnlyTheAskerGivesUpTheTurn) {
  app::RunState shown;
  app::Pace pace(shown);
  pace.start(4, 1, kSearch);
  ASSERT_TRUE(pace.enter({}));  // sent before the outage
  for (const char* address : {"/a", "/b", "/c", "/a", "/b"})
    pace.answer({.status = 500}, AnswerKind::ErrorStatus, address, kSearch);
  ASSERT_TRUE(pace.down(kSearch));
  std::atomic<bool> askerIn{false}, askerLeave{false};
  std::thread asker([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (!pace.enter([until] { return std::chrono::steady_clock::now() > until; })) return;
    askerIn = true;
    EXPECT_TRUE(pace.asksForOutage());
    while (!askerLeave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pace.leave(false);
  });
  ASSERT_TRUE(waitFor([&] { return askerIn.load(); }, std::chrono::seconds(30))) << "the ask after five seconds";
  EXPECT_FALSE(pace.asksForOutage()) << "this thread's item was sent before";
  pace.leave(false);
  int looks = 0;
  EXPECT_FALSE(pace.enter([&looks] { return ++looks > 5; })) << "the asker still asks";
  askerLeave = true;
  asker.join();
}

}  // namespace
