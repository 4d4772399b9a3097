/* Static and global initialisation: scalars, arrays, strings, structs,
   pointers into other globals, zero-filled storage and static locals. */
#include <cmoc.h>

int answer = 42;
unsigned char bytes[] = { 1, 2, 3, 250 };
/* The array takes its size from the string with its terminating null, so sizeof gives 8, not 7. */
const char greeting[] = "bonjour";
const char *words[] = { "un", "deux", "trois" };
struct entry { const char *name; int value; };
struct entry table[] = { { "alpha", 1 }, { "beta", -2 }, { "gamma", 300 } };
int *to_answer = &answer;
long big = 100000L;
/* With no initialiser the array must start as zeros; main's sum would show leftover memory. */
int zeroed[10];
static int file_static = -7;

static int counter(void) {
  /* Initialised once, not on each call, so main's three calls return 101, 102 and 103. */
  static int calls = 100;
  return ++calls;
}

int main(void) {
  int i, zsum = 0;
  printf("answer %d via %d big %ld\n", answer, *to_answer, big);
  printf("bytes %u %u %u %u n %u\n", bytes[0], bytes[1], bytes[2], bytes[3],
         (unsigned) sizeof bytes);
  printf("%s %u\n", greeting, (unsigned) sizeof greeting);
  for (i = 0; i < 3; ++i) printf("%s:%s=%d\n", words[i], table[i].name, table[i].value);
  for (i = 0; i < 10; ++i) zsum += zeroed[i];
  printf("zeroed %d static %d\n", zsum, file_static);
  counter();
  counter();
  printf("counter %d\n", counter());
  *to_answer = 43;
  /* The store through to_answer changed answer itself, so 43 is printed and returned. */
  printf("answer %d\n", answer);
  return answer;
}
