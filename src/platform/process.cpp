/*
 * Ends the process at once; here no copy is ever asked to end another.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void endProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

std::optional<int> endAsked(int, char**) { return std::nullopt; }

}  // namespace platform
