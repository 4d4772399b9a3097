/* Structs (nested, copied, passed by address and by value), unions,
   pointers to pointers, pointer arithmetic and function pointers. */
#include <cmoc.h>

struct point { int x, y; };
struct rect { struct point lo, hi; char tag; };
/* Both members share two bytes; on the big-endian 6809 b[0] is the high byte, so 0x1234 prints as
   12 34. */
union word { unsigned w; unsigned char b[2]; };

static int area(const struct rect *r) {
  return (r->hi.x - r->lo.x) * (r->hi.y - r->lo.y);
}
/* p is the callee's own copy: (1, 2) moved by 5 returns (6, -3) while the caller's r.lo stays as
   it was. */
static struct point moved(struct point p, int d) {
  p.x += d;
  p.y -= d;
  return p;
}
static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }
typedef int (*binop)(int, int);
static binop ops[] = { add, sub, mul };
/* Exchanges the pointers, not the ints: m and n keep their values while *pm and *pn then read 2
   and 1. */
static void swap(int **a, int **b) { int *t = *a; *a = *b; *b = t; }

int main(void) {
  struct rect r = { { 1, 2 }, { 11, 7 }, 'r' };
  struct rect copy = r;
  copy.hi.x = 21;
  printf("area %d copy %d tag %c\n", area(&r), area(&copy), copy.tag);
  struct point p = moved(r.lo, 5);
  printf("moved %d %d orig %d %d\n", p.x, p.y, r.lo.x, r.lo.y);
  union word u;
  u.w = 0x1234;
  printf("union %x %x size %u\n", u.b[0], u.b[1], (unsigned) sizeof u);
  int v[5] = { 10, 20, 30, 40, 50 };
  int *q = v + 1, *e = &v[4];
  /* Pointer arithmetic counts elements, not bytes: q[2] is v[3] = 40, and e - q is 3. */
  printf("ptr %d %d diff %d\n", *q, q[2], (int) (e - q));
  int m = 1, n = 2, *pm = &m, *pn = &n;
  swap(&pm, &pn);
  printf("swap %d %d\n", *pm, *pn);
  int i, acc = 0;
  for (i = 0; i < 3; ++i) {
    binop f = ops[i];
    /* Appends each result's last digit, so the order of ops matters: 10, 4 and 21 give 0, then 4,
       then 41. */
    acc = acc * 10 + (*f)(7, 3) % 10;
    printf("op%d %d\n", i, f(7, 3));
  }
  struct rect *rp = &r;
  char *tagp = &rp->tag;
  *tagp = 'z';
  printf("tag %c acc %d\n", r.tag, acc);
  return acc % 100;
}
