/* 8-bit arithmetic, signed and unsigned: wrap-around, division and
   remainder with negative operands, shifts, comparisons, promotion. */
#include <cmoc.h>

static signed char sc(int v) { return (signed char) v; }
static unsigned char uc(int v) { return (unsigned char) v; }

int main(void) {
  unsigned char a = 200, b = 100;
  signed char x = -100, y = 7;
  unsigned char sum = a + b;           /* 300 wraps to 44 */
  unsigned char diff = b - a;          /* -100 wraps to 156 */
  signed char neg = sc(127 + 1);       /* -128 */
  printf("u8 add %u sub %u mul %u\n", sum, diff, uc(a * 3));
  printf("u8 div %u mod %u shr %u shl %u\n", a / 7, a % 7, a >> 3, uc(a << 1));
  printf("s8 div %d mod %d\n", x / y, x % y);
  printf("s8 neg %d -neg %d shr %d\n", neg, sc(-neg), x >> 2);
  printf("s8 cmp %d %d %d\n", x < y, uc(x) < y, neg < x);
  /* CMOC keeps a byte operation on two bytes a byte (its -Wgives-byte). */
  printf("promote %d %d\n", a + b, (signed char) a);
  unsigned char c = 255;
  ++c;
  signed char d = -128;
  --d;
  printf("inc %u dec %d\n", c, d);
  printf("bits %x %x %x\n", a & 0x0f, a | 0x0f, a ^ 0xff);
  return sum;
}
