#pragma once
// The end of this process.

#include <optional>

namespace platform {

// Ends this process at once, with code, after flushing the C library's
// streams: no exit handlers, static destructors or (on Windows) notices to
// the system's libraries, which would pull memory and locks from under the
// threads nobody joins (a run's workers, fetches, status refreshes). Under
// Wine a process that ends itself so now and then waits forever for a lock
// of Wine's own that a thread cut off held, so there a copy of the program
// ends it from outside (see endAsked); Wine then reports 0 whatever the code,
// so only a code of 0 ends so.
[[noreturn]] void endProcess(int code);

// What main returns when its arguments are a copy's errand ("--terminate"
// and a process ID, only on Windows): the end of that process, if it runs
// this same program; nothing for any other arguments. Checked before
// anything else starts.
std::optional<int> endAsked(int argc, char** argv);

}  // namespace platform
