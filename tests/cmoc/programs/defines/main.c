/* -D with and without a value, -U, and -I for a header of our own. */
#include <cmoc.h>
#include "config.h"

#ifndef FEATURE
#error FEATURE is not defined
#endif
#ifdef DROPPED
#error -U DROPPED did not undefine it
#endif

int main(void) {
  printf("scale %d feature %d label %s\n", SCALE, FEATURE, LABEL);
  printf("config %d\n", CONFIG_VALUE);
  return CONFIG_VALUE;
}
