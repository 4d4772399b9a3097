// The vek executable: everything lives in the driver library.
#include "driver/driver.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The driver keeps what it allocates until it exits, by design; leak
// reports at exit would only say so.
extern "C" const char *__asan_default_options() {
  return "detect_leaks=0";
}
#endif
#endif

int main(int argc, char **argv) {
  return vek::vek_main(argc, argv);
}
