// codepage-answers: prints this build's code-page answers, one a line.

#include <iostream>

#include "codepage_answers.h"

int main() {
  for (const std::string& line : testing_support::codePageAnswers()) std::cout << line << '\n';
  return std::cout.good() ? 0 : 1;
}
