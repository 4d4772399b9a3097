// Where the running program lives, for the installed tree beside it.
#include "support/host.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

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
  return realpath("/proc/self/exe", nullptr);
#endif
}

} // namespace vek::sys
