/* 32-bit arithmetic, signed and unsigned. */
#include <cmoc.h>

int main(void) {
  unsigned long a = 4000000000UL, b = 500000000UL;
  long x = -2000000000L, y = 12345L;
  unsigned long wrap = a + b;           /* 4500000000 - 2^32 = 205032704 */
  printf("u32 add %lu sub %lu\n", wrap, b - a);
  /* 65537 * 65535 = 2^32 - 1, the largest value an unsigned long holds here, so the product does
     not wrap. */
  printf("u32 mul %lu div %lu mod %lu\n", 65537UL * 65535UL, a / 7UL, a % 7UL);
  printf("u32 shr %lu shl %lu\n", a >> 9, 3UL << 30);
  printf("s32 div %ld mod %ld mul %ld\n", x / y, x % y, y * -100000L);
  printf("s32 cmp %d %d\n", x < y, (unsigned long) x < (unsigned long) y);
  long f = 1;
  int i;
  /* 12! = 479001600 is the last factorial that fits a signed 32-bit long. */
  for (i = 1; i <= 12; ++i) f *= i;
  printf("12! %ld\n", f);
  printf("hex %lx\n", 0xdeadbeefUL);
  return (int) ((wrap >> 16) % 100UL);
}
