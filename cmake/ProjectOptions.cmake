# One INTERFACE target carries the language standard, warnings and hardening
# flags to every target of the project.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(project_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wno-missing-field-initializers -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -fstack-protector-strong -fno-strict-aliasing
  $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
  -D_GLIBCXX_ASSERTIONS)
if(WIN32)
  # mingw-w64 keeps the stack protector's checks in libssp, and declares the
  # POSIX localtime_r only on request.
  target_link_options(project_options INTERFACE -fstack-protector-strong)
  target_compile_definitions(project_options INTERFACE _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
  # Its GCC 12 takes a text put in front of a string at -O3 for an overlapping
  # copy, a false warning of that compiler; the Linux builds keep the warning.
  target_compile_options(project_options INTERFACE -Wno-restrict)
else()
  target_link_options(project_options INTERFACE -Wl,-z,relro,-z,now)
endif()

if(HARVESTER_ASAN AND HARVESTER_TSAN)
  message(FATAL_ERROR "HARVESTER_ASAN and HARVESTER_TSAN exclude each other")
endif()
if(HARVESTER_FUZZ AND (HARVESTER_ASAN OR HARVESTER_TSAN))
  message(FATAL_ERROR "HARVESTER_FUZZ brings its own sanitizers")
endif()
if(HARVESTER_ASAN)
  target_compile_options(project_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()
if(HARVESTER_TSAN)
  target_compile_options(project_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=thread)
endif()
# Every library gets the fuzzer's coverage; only the fuzz targets link libFuzzer
# itself. Undefined behaviour stops the run, so that it counts as a finding.
if(HARVESTER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HARVESTER_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(project_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
