/* Assembly through the preprocessor: ops.S uses #define, #if on a -D
   macro and an #include found with -I. */
#include <cmoc.h>

int scale_up(int v);
int limit(void);

int main(void) {
  printf("scale_up %d limit %d\n", scale_up(9), limit());
  return limit();
}
