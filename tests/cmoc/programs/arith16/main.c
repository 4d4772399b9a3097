/* 16-bit arithmetic, signed and unsigned. */
#include <cmoc.h>

int main(void) {
  unsigned a = 60000, b = 7000;
  int x = -30000, y = 123;
  unsigned wrap = a + b;                /* 67000 - 65536 = 1464 */
  int swrap = (int) (32767u + 1u);      /* -32768 */
  printf("u16 add %u sub %u mul %u\n", wrap, b - a, a * 3u);
  printf("u16 div %u mod %u shr %u shl %u\n", a / 7u, a % 7u, a >> 5, a << 3);
  printf("s16 div %d mod %d mul %d\n", x / y, x % y, y * -200);
  printf("s16 neg %d shr %d\n", swrap, x >> 4);
  /* As unsigned, x becomes -30000 + 65536 = 35536, so the same pair gives 1 when compared signed
     and 0 when compared unsigned. */
  printf("s16 cmp %d %d %d\n", x < y, (unsigned) x < (unsigned) y, swrap < x);
  printf("hex %x %X %04x\n", a, 0xbeefu, 0x2a);
  int i, acc = 0;
  for (i = -5; i <= 5; ++i) acc += i * i * i;
  printf("cubes %d\n", acc);
  /* 1464 % 256 = 184, so the status fits in one byte. */
  return (int) (wrap % 256u);
}
