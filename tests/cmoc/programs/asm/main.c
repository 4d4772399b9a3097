/* C calling an assembly module, which calls back into C. */
#include <cmoc.h>

int sum3(int a, int b, int c);
unsigned char low_byte(unsigned w);
int twice_plus(int v);     /* in assembly: twice(v) + 1 */
int twice(int v) { return v * 2; }

int main(void) {
  printf("sum3 %d\n", sum3(1000, -1, 24));
  printf("low %u\n", low_byte(0x1234u));
  printf("twice_plus %d\n", twice_plus(20));
  return sum3(1, 2, 3);
}
