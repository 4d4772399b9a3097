/* Several translation units: this one, shapes.c and tally.s on the
   command line, and parts1.c/parts2.c from the library libparts.a. */
#include <cmoc.h>
#include "parts.h"

int main(void) {
  int sq = square_area(7), tr = triangle_area(6, 4);
  printf("square %d triangle %d\n", sq, tr);
  printf("scaled %d clamp %d %d\n", scaled(5), clamp(-3), clamp(900));
  unsigned first = tally_bump();
  unsigned second = tally_bump();
  printf("tally %u %u\n", first, second);
  printf("calls %d\n", part_calls);
  return part_calls;
}
