// The driver's option table: every option the command-line parser knows,
// with the shape of its argument and what each of the two passes does
// with it. The first matching entry, in table order, decides.
#pragma once

#include <cstddef>

#include "cmdline/cmdline.h"
#include "lang/lang.h"
#include "search/search.h"

namespace vek {

enum class arg_shape : unsigned char {
  none,              // no argument
  joined,            // the text behind the name
  separate,          // the next argument
  joined_or_separate // the text behind the name, or the next argument when there is none
};

enum option_flags : unsigned char {
  // Prefix match: the name begins the argument (else the whole must match).
  opt_prefix = 1,
  // Known to the argument-count rule (switch_takes_arg, the -o look-ahead,
  // long-option translation).
  opt_counted = 2,
  // The first pass refuses an empty separate argument: it reaches the tools.
  opt_checked = 4,
  // The driver understands the switch itself: stored as validated.
  opt_validated = 8,
};

// What the passes share: the record they fill, the search state that -B
// adds to, the spec context whose named specs -V sets and -dumpspecs
// prints, the vector and the position in it, and the locals that carry
// state from argument to argument.
struct pass_state {
  command_line &cl;
  search_state &search;
  spec_context &context;
  int argc;
  char **argv;
  int i; // the argument at hand; an action that takes the next one advances it
  int have_c, have_o, lang_n_infiles;
  const char *spec_lang;
  int last_language_n_infiles;
};

struct option_def;
// An action for the argument `a` at hand, which `o` matched.
using option_action = void (*)(pass_state &s, const option_def &o, const char *a);

struct option_def {
  const char *name; // with its leading '-' (or '+')
  unsigned char length;
  unsigned char flags;
  arg_shape shape;
  option_action first, second;
};

// The entry for argument `a`, or null for a switch or input no entry names.
const option_def *find_option(const char *a);
// The entry for argument `a`: its own, or the one of any other switch or of
// a file.
const option_def &option_for(const char *a);

// The number of separate arguments (0 or 1) the option `o` takes when the
// argument is `a`.
inline int separate_args(const option_def &o, const char *a) {
  if (o.shape == arg_shape::separate) return 1;
  return o.shape == arg_shape::joined_or_separate && !a[o.length] ? 1 : 0;
}

// The argument of `o` (the argument at hand is `a`): the joined text, or the
// next argument, which is taken; fatal when that is missing.
const char *option_value(pass_state &s, const option_def &o, const char *a);

// True when the one-letter switch c takes an argument, joined or separate.
bool letter_takes_arg(char c);

} // namespace vek
