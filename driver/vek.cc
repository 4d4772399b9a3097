// The vek executable: everything lives in the driver library.
#include "driver/driver.h"

int main(int argc, char **argv) { return vek::vek_main(argc, argv); }
