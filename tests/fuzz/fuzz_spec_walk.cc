// Fuzz target: the interpreter's target as a differential check of the
// cache of parsed spec texts. Every input runs by the plain character loop
// and twice through the cache; any difference aborts. Slower than
// fuzz_do_spec, which runs the cached walk alone; the two share their seed
// corpus, saved inputs and dictionary.
#define VEK_FUZZ_COMPARE_WALKS 1
#include "fuzz_do_spec.cc"
