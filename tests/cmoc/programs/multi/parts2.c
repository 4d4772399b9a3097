#include "parts.h"

/* Needs scaled() from the other member of the library. */
int clamp(int v) {
  ++part_calls;
  if (v < 0) return 0;
  return v > scaled(100) ? scaled(100) : v;
}
