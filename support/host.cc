// Where the running program lives, for the installed tree beside it.
#include "support/host.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace vek::sys {

char *executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string name(size, '\0');
  if (_NSGetExecutablePath(name.data(), &size) != 0) return nullptr;
  return realpath(name.c_str(), nullptr);
#else
  // The kernel gives the program's path with every link already resolved:
  // one readlink, where realpath would read each component again.
  std::string name(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", name.data(), name.size());
    if (n < 0) return nullptr;
    if (static_cast<size_t>(n) < name.size()) {
      // Anything but an absolute path ("(unreachable)...") tells nothing.
      if (n == 0 || name[0] != '/') return nullptr;
      return strndup(name.data(), static_cast<size_t>(n));
    }
    name.resize(2 * name.size());
  }
#endif
}

} // namespace vek::sys
