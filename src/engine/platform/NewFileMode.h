#pragma once

// The modes the program creates files with. The user's umask takes away what they keep from
// others, as dd and cp leave it to: images, maps, saved files, reports and scan information
// files are 0666 & ~umask, the restore scripts 0777 & ~umask.

#include <sys/types.h>

namespace twl {

inline constexpr mode_t kNewFileMode = 0666;
inline constexpr mode_t kNewScriptMode = 0777;

// The process's umask, read without setting it: umask() can only be read by changing it for
// a moment, which would race with files created meanwhile on other threads.
mode_t CreationMask();

} // namespace twl
