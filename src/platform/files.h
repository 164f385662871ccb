#pragma once
// Writing a whole file. Paths are the file system's own bytes (UTF-8), not GBK.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Makes bytes the whole content of the file at path: written to a temporary
// file in the same folder, flushed to the disk, then renamed over the target,
// so that the target holds its old content or the new one, never a mix. A new
// file gets the usual permissions; a replaced one keeps its own. Returns an
// empty text on success, else the system's reason; a failure leaves the
// target as it was and no temporary file behind. Any thread.
std::string replaceFile(const std::string& path, std::string_view bytes);

// The same for a writer that wants a file name of its own: write gets the
// path of the temporary file, already made empty with the target's
// permissions, fills it in place (opening it for writing is fine, putting
// another file there is not) and returns an empty text or its reason for
// failing, which is then returned as it is.
std::string replaceFileBy(const std::string& path, const std::function<std::string(const std::string&)>& write);

// Whether anything (a file, a folder) stands at path. Any thread.
bool pathExists(const std::string& path);

// The name by which a library that opens files through the C library's
// narrow functions reaches the file or folder at path, which exists. On
// Windows those functions read a name in the system's code page, not UTF-8:
// path in that code page where it holds every character, else its short
// (8.3) form; empty when neither names it. Elsewhere path itself. Any thread.
std::string narrowPath(const std::string& path);

// The user's folder for the data of programs (UTF-8): $XDG_DATA_HOME, else
// ~/.local/share; %LOCALAPPDATA% on Windows. Empty when the system names none.
std::string userDataFolder();

}  // namespace platform
