#pragma once
// Paths of the build and of the source tree that ctest hands a test program in
// its environment (tests/CMakeLists.txt). Compiled in, they would make a clone
// in another folder compile other objects, and miss the compiler cache.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_support {

inline std::string fromCtest(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) ADD_FAILURE() << variable << " is not set: run the test through ctest";
  return value ? value : "";
}

}  // namespace testing_support
