// This build's code pages give the Linux build's answers: every line that
// codepage-answers printed there (CODEPAGE_ANSWERS, a file) is computed here.

#include <gtest/gtest.h>

#include <fstream>

#include "codepage_answers.h"
#include "ctest_environment.h"

namespace {

TEST(CodePageAnswers, EqualTheLinuxBuildsOnEveryQuestion) {
  std::ifstream linux(testing_support::fromCtest("CODEPAGE_ANSWERS"));
  ASSERT_TRUE(linux) << "no answers of the Linux build";
  const std::vector<std::string> own = testing_support::codePageAnswers();
  std::size_t line = 0, differing = 0;
  for (std::string expected; std::getline(linux, expected); ++line) {
    ASSERT_LT(line, own.size()) << "the Linux build asked more questions";
    if (own[line] == expected) continue;
    // Each line is "kind input output": the first few show what differs.
    if (++differing <= 20) ADD_FAILURE() << "Linux: " << expected << "\nhere:  " << own[line];
  }
  EXPECT_EQ(line, own.size());
  EXPECT_EQ(differing, 0U) << "of " << line << " answers";
}

}  // namespace
