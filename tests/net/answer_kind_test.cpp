/*
 * Checks that net::answerKind sorts an answer into one kind from its FetchReport, its text and
 * whether the page's reader recognised it, and that hostTrouble and pushedBack then judge each
 * report and kind.
 */
#include "net/answer_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {

using net::AnswerKind;

TEST(AnswerKind, EveryAnswerIsSortedByWhatItIs) {
  const std::string page = "<div class=\"list\">...</div>";
  const std::string wall = "<title>访问验证</title><p>请拖动滑块完成验证</p>"_gbk;
  const std::string busy = "<div class=\"busy\">系统繁忙，请稍后再试</div>"_gbk;
  const std::string closed = "<h3>该店铺已关闭</h3>"_gbk;
  const std::string redesigned = "<div class=\"contact-card\">联络我们</div>"_gbk;
  struct Case {
    const char* name;
    net::FetchReport report;
    std::string text;
    // Whether the reader of the page asked for recognised the text; when true the kind is Page
    // even if the text also holds a wall.
    bool isPage;
    AnswerKind kind;
    // Expected hostTrouble: the wall, busy, every NoAnswer and 500, 503 and 429 count, but a
    // closed shop, an unreadable page and 404 do not.
    bool hostTrouble;
    // Expected pushedBack: only the wall, busy, a time-out, 503 and 429, so a refusal or 500 is
    // host trouble without pushback.
    bool pushedBack;
  };
  const Case cases[] = {
      {"the page asked for", {.status = 200}, page, true, AnswerKind::Page, false, false},
      {"the wall", {.status = 200}, wall, false, AnswerKind::Wall, true, true},
      {"the busy engine", {.status = 200}, busy, false, AnswerKind::Busy, true, true},
      {"a closed shop", {.status = 200}, closed, false, AnswerKind::Closed, false, false},
      {"a page no reader knows", {.status = 200}, redesigned, false, AnswerKind::Unreadable, false, false},
      {"cut short", {.status = 200}, "", false, AnswerKind::NoAnswer, true, false},
      {"refused", {.status = 0}, "", false, AnswerKind::NoAnswer, true, false},
      {"timed out", {.status = 200, .timedOut = true}, "", false, AnswerKind::NoAnswer, true, true},
      {"cancelled", {.cancelled = true}, "", false, AnswerKind::NoAnswer, true, false},
      {"404", {.status = 404}, "", false, AnswerKind::ErrorStatus, false, false},
      {"500", {.status = 500}, "", false, AnswerKind::ErrorStatus, true, false},
      {"503", {.status = 503, .retryAfterSeconds = 5}, "", false, AnswerKind::ErrorStatus, true, true},
      {"429", {.status = 429}, "", false, AnswerKind::ErrorStatus, true, true},
      // The page asked for is what its reader says, whatever else it holds.
      {"a page that names the wall", {.status = 200}, page + wall, true, AnswerKind::Page, false, false},
  };
  // hostTrouble and pushedBack are given the kind just computed, so a wrong kind also fails the
  // later two checks for that case.
  for (const Case& c : cases) {
    const AnswerKind kind = net::answerKind(c.report, c.text, c.isPage);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(net::hostTrouble(c.report, kind), c.hostTrouble) << c.name;
    EXPECT_EQ(net::pushedBack(c.report, kind), c.pushedBack) << c.name;
  }
}

}  // namespace
