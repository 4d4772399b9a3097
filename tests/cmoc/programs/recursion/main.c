/* Recursion, a varargs function of our own, printf's formats and the
   string functions. */
#include <cmoc.h>
#include <stdarg.h>

static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
/* The inner call's result becomes the outer call's n, so the depth grows quickly; ack(2, 3) = 9.
   Negative arguments would miss both base cases. */
static int ack(int m, int n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}
static int moves;
/* Moves n - 1 discs aside, counts one move, then brings them back on top, so n discs take 2^n - 1
   moves: 63 for 6. */
static void hanoi(int n, char from, char to, char via) {
  if (n == 0) return;
  hanoi(n - 1, from, via, to);
  ++moves;
  hanoi(n - 1, via, to, from);
}
/* count must match the arguments that follow, each read as an int: 100 - 20 + 3 = 83. A count of 0
   reads none and gives 0. */
static long sum(int count, ...) {
  va_list ap;
  long total = 0;
  va_start(ap, count);
  while (count-- > 0) total += va_arg(ap, int);
  va_end(ap);
  return total;
}
static void say(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  printf("say: ");
  vprintf(fmt, ap);
  va_end(ap);
}

int main(void) {
  printf("fib %u ack %d\n", fib(15), ack(2, 3));
  hanoi(6, 'a', 'c', 'b');
  printf("hanoi %d sum %ld %ld\n", moves, sum(3, 100, -20, 3), sum(0));
  say("%s=%d [%5d] [%-5d] [%05u] %c%c\n", "x", -42, 42, 42, 7u, 'o', 'k');
  printf("[%x] [%X] [%4x] [%s] [%10s] [%-6s]\n", 255, 0xabcu, 0x1f, "", "right", "left");
  char buf[40];
  strcpy(buf, "hello");
  strcat(buf, ", world");
  printf("%s len %u\n", buf, (unsigned) strlen(buf));
  /* strncmp stops after the seven characters of "prefix-", so the differing last letters are not
     compared and it gives 0. */
  printf("cmp %d %d %d ncmp %d\n", strcmp("abc", "abd") < 0, strcmp("b", "a") > 0,
         strcmp("same", "same"), strncmp("prefix-a", "prefix-b", 7));
  printf("chr %s rchr %s str %s\n", strchr(buf, 'o'), strrchr(buf, 'o'), strstr(buf, "wor"));
  char dst[8];
  memset(dst, '.', 7);
  /* memset filled only seven bytes, so the terminator is set by hand before printing "..ab...". */
  dst[7] = 0;
  memcpy(dst + 2, "ab", 2);
  printf("mem %s %d\n", dst, memcmp("abc", "abd", 3) < 0);
  sprintf(buf, "%d-%u-%s", -1, 65535u, "end");
  printf("sprintf %s\n", buf);
  return (int) (fib(10) % 256);
}
