# Cross-builds for 64-bit Windows with Debian's mingw-w64 (POSIX threads, so
# that std::thread works). Everything links statically: the program is one
# .exe that runs alone. HARVESTER_WINDOWS_DEPS is the prefix that
# scripts/windows builds the libraries into that Debian ships no mingw build of.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# try_compile reads this file again, within the same process.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HARVESTER_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${HARVESTER_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# pkg-config sees the cross libraries alone, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${HARVESTER_WINDOWS_DEPS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs run under Wine (ctest, test discovery).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
