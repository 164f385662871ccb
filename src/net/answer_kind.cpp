/*
 * Sorts one fetched answer into an AnswerKind by testing, in order, the transport, the status, the
 * reader's own test and then the page text. hostTrouble and pushedBack then judge the host from
 * that kind and the report.
 */
#include "net/answer_kind.h"

#include "net/text_rules.h"
#include "platform/codepage.h"

namespace net {

AnswerKind answerKind(const FetchReport& report, std::string_view page, bool isPage) {
  // A status of 0 is sorted with cancels and time-outs as no answer at all.
  if (report.cancelled || report.timedOut || report.status == 0) return AnswerKind::NoAnswer;
  if (report.status != 200) return AnswerKind::ErrorStatus;
  if (isPage) return AnswerKind::Page;
  // A whole answer is never empty: an empty one was cut short.
  if (page.empty()) return AnswerKind::NoAnswer;
  // findText gives a 1-based position, so > 0 means found. The markers are tried in this order, so
  // a page holding several is sorted by the first.
  if (findText(page, "访问验证"_gbk) > 0) return AnswerKind::Wall;
  if (findText(page, "系统繁忙"_gbk) > 0) return AnswerKind::Busy;
  if (findText(page, "该店铺已关闭"_gbk) > 0) return AnswerKind::Closed;
  return AnswerKind::Unreadable;
}

bool hostTrouble(const FetchReport& report, AnswerKind kind) {
  switch (kind) {
    case AnswerKind::NoAnswer:
    case AnswerKind::Wall:
    case AnswerKind::Busy:
      return true;
    case AnswerKind::ErrorStatus:
      // Only 429 and 5xx blame the host; a 404, for example, speaks of the address and gives
      // false.
      return report.status == 429 || report.status >= 500;
    case AnswerKind::Page:
    case AnswerKind::Closed:
    case AnswerKind::Unreadable:
      return false;
  }
  return false;
}

bool pushedBack(const FetchReport& report, AnswerKind kind) {
  // Cancellation outweighs every other sign, even a time-out seen on the same fetch.
  if (report.cancelled) return false;
  return report.timedOut || report.status == 429 || report.status == 503 || kind == AnswerKind::Wall ||
         kind == AnswerKind::Busy;
}

}  // namespace net
