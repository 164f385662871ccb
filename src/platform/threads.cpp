#include "platform/threads.h"

#include <memory>

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include <cstdint>
#else
#include <system_error>
#include <thread>
#endif

namespace platform {

#ifdef _WIN32
namespace {

unsigned __stdcall runBody(void* body) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return 0;
}

}  // namespace

// A thread of the system's own, not std::thread: detaching a thread that has
// already ended races in winpthreads, which may then give one thread's record
// to two new threads; both run the same body and free it, under load.
bool startThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, &runBody, owned.get(), 0, nullptr);
  if (thread == 0) return false;
  owned.release();
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}
#else
bool startThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
#endif

void runOnNewThread(std::function<void()> body) {
  // A failed start consumes what it was given; shared, body stays here for that case.
  auto shared = std::make_shared<std::function<void()>>(std::move(body));
  if (!startThread([shared] { (*shared)(); })) (*shared)();
}

}  // namespace platform
