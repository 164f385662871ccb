#pragma once
// What the site answered, whatever was asked: the one place where an answer
// is sorted, so that the pace, the runs and the status bar act on the same
// word for it.

#include <string_view>

#include "net/fetcher.h"

namespace net {

enum class AnswerKind {
  Page,         // the page asked for, as its reader recognises it
  Wall,         // the site's verification page ("访问验证")
  Busy,         // the search engine's busy page ("系统繁忙")
  Closed,       // a closed shop ("该店铺已关闭"): the shop's own answer
  ErrorStatus,  // an answer of a status other than 200
  NoAnswer,     // refused, reset, timed out, cut short or cancelled
  Unreadable,   // an answer of the site that is none of these: a page no reader knows
};

// Sorts the answer behind report whose text (GBK) is page; isPage is the
// reader's own test for the page asked for.
AnswerKind answerKind(const FetchReport& report, std::string_view page, bool isPage);

// Whether the answer says something of its host rather than of the address:
// no answer, 429, a 5xx, the wall or the busy engine.
bool hostTrouble(const FetchReport& report, AnswerKind kind);

// Whether the site asked its client to slow down: "429", "503", a time-out,
// the wall or the busy engine (what a site sends a client it takes for a
// robot, or when it has too much to do).
bool pushedBack(const FetchReport& report, AnswerKind kind);

}  // namespace net
