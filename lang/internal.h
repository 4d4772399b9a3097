// Spec language internals shared by the files of lang/: the conditional
// groups, the escapes, the built-in switch table and the parsed texts.
#pragma once

#include <string>
#include <vector>

#include "lang/lang.h"
#include "support/platform.h"

namespace vek {

// The character classes of the spec language and the specs file (ASCII,
// whatever the locale).
inline bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ---- Parsed spec texts -------------------------------------------------
//
// Every spec text is parsed, once, into steps: runs of plain text, argument
// ends, command ends, escapes with their operands, and groups with their
// members and bodies. A construct that ends the driver or fails the text is
// a step of its own at the point where it stands, and the parse of that
// span stops there. The parse depends on the text alone, never on the
// switches or the input. Parsed texts are plain data (offsets into arrays),
// so that they could as well be made when vek is built.

// A step's operands, where it has any, are in the pool, laid out as
// step_operand and step_rest below say; its letter says which escape of a
// family it is.
enum class step_kind : unsigned char {
  text,      // append the operand
  blank,     // end the argument, clear the marks
  newline,   // end the command
  basename,  // %b
  filename,  // %i
  mark,      // %d %w %s (letter)
  temp_name, // %g %u %U (letter): the suffix; flag: a "%O" followed by more suffix
  outfiles,  // %o
  options,   // %X %Y %Z (letter)
  named,     // %1 %2 %a ... (letter)
  predefs,   // %p %P (letter)
  lib_dirs,  // %D
  includes,  // %I
  version,   // %v: the selector (the next character, 0 at the end) in letter
  call,      // %( %[ (letter): the name
  once,      // %x: the option
  group,     // %{: groups[a], whose body's steps follow
  group_w,   // %W{: groups[a], whose body's steps follow
  soft,      // %*
  pipe_dash, // %|
  work_dir,  // %T
  own_move,  // %>: the command being built, "mv -f FROM TO", is vek's own
  lookup,    // %V %R %Q %F %K %k %M %J %N (letter): the name (%Q, %k, %N: the
             // whole text), and the rest after its ':'; flag: a ':' was there
  error,     // %e: the message; the text fails
  invalid,   // a '%' that ends the span: fatal
  internal,  // an internal error in do_spec_1 (in a group's own end: in handle_braces)
  too_deep,  // a body nesting braces past max_spec_depth: fatal
};

struct spec_step {
  step_kind kind;
  char letter;
  bool flag;
  int a;
  int b;
};

// The pool layout of a step's operands, the one place that says it (the
// parser writes them so, the walker reads them here): the operand is
// pool[a, a + b); for the kinds that need it terminated (error, lookup) a
// NUL follows, and a second operand (lookup's rest) follows that NUL,
// NUL-terminated itself. A group step's a is the group's index instead.
inline const char *step_operand(const char *pool, const spec_step &s) {
  return pool + s.a;
}
inline int step_operand_length(const spec_step &s) {
  return s.b;
}
inline const char *step_rest(const char *pool, const spec_step &s) {
  return pool + s.a + s.b + 1;
}

struct spec_member {
  int filter; // pool offset of the name
  int filter_len;
  int prefix_len; // without a final '*'
  bool star;
  bool negate;
  bool suffix;
  bool exact; // a test for a switch by its whole name
  char term;  // the character that ended the name: ':', '}' or '|'
};

struct spec_group {
  bool include_blanks;
  bool pipe_p;
  bool has_body;
  bool soft_match; // the body's text holds "%*"
  // After the members, the group ends the driver with this step (text:
  // it does not): a member the parse could not read.
  step_kind end;
  int first_member;
  int n_members;
  int first_step; // the body: the steps just after the group's own
  int n_steps;
};

// A parsed text, by reference: what the walker runs.
struct spec_program {
  const char *pool;
  const spec_step *steps;
  const spec_group *groups;
  const spec_member *members;
  int first_step; // the text's own steps
  int n_steps;
};

// A parsed text, owned.
struct parsed_spec {
  std::string pool;
  std::vector<spec_step> steps;
  std::vector<spec_group> groups;
  std::vector<spec_member> members;
  int first_step = 0;
  int n_steps = 0;

  spec_program program() const {
    return spec_program{pool.data(),    steps.data(), groups.data(),
                        members.data(), first_step,   n_steps};
  }
};

// Parses text[0, length), which holds no NUL, into `out` (emptied first).
void parse_spec(const char *text, int length, parsed_spec &out);

// The switch name a group names for validation, given the position just
// after its "%{": the name and its length (without a final '*', which
// makes it a prefix). False for a suffix test, which names none.
bool switch_mark_at(const char *start, const char **name, int *length, bool *prefix);
using switch_mark_fn = void (*)(void *context, const char *name, int length, bool prefix);
// Calls fn for every "%{" group of text, in order (nested groups included).
void for_each_switch_mark(const char *text, switch_mark_fn fn, void *context);

// ---- The walk ------------------------------------------------------------

// Deepest nesting of spec texts (group bodies, named specs) interpreted.
constexpr int max_spec_depth = 1000;
// Most spec texts one do_spec may interpret, nested ones included: named
// specs that each call the next several times would otherwise expand
// exponentially within the depth limit.
constexpr long max_spec_expansions = 1000000;

// Thrown when the stack is too near its limit to nest any deeper (a small
// `ulimit -s`): do_spec catches it where the stack has room again and ends
// the driver with a clear message, rather than a SIGSEGV deep down.
struct spec_stack_full {};
[[noreturn, gnu::cold]] void throw_spec_stack_full();
inline void check_spec_stack() {
  if (sys::stack_nearly_full()) [[unlikely]]
    throw_spec_stack_full();
}

// Runs a group's body as a nested text.
int run_body(spec_run &run, const spec_program &pr, const spec_group &g,
             const char *soft_matched_part);
// Runs a group: 0, or -1 when a body failed.
int run_group(spec_run &run, const spec_program &pr, const spec_group &g);
// Appends to the pending argument and marks it started (even when n is 0).
void append_to_arg(spec_run &run, const char *text, long n);
// What interpreting the text " " does: ends the argument.
void spec_blank(spec_run &run);
// What interpreting a text of n ordinary characters does.
void spec_plain(spec_run &run, const char *text, long n);
// Appends `text` verbatim, then ends the argument.
void emit_arg(spec_run &run, const char *text);
// The text of the pending argument, which is dropped (not started any more).
std::string take_pending_arg(spec_run &run);

// ---- Conditional groups and switch validation ---------------------------

// Decides (once) whether a later switch overrides switch `switchnum`.
int check_live_switch(const command_line &cl, int switchnum, int prefix_length);
void give_switch(spec_run &run, int switchnum, int omit_first_word, int include_blanks);

// The built-in texts, numbered: piece j of default_compilers[i] is 4 i + j,
// then the built-in named specs in table order, then the link command. Each
// is the text as the program started; a null text names no switch.
int n_builtin_text_slots();
const char *builtin_text_at_start(int slot);
// The index of a list entry among the built-in named specs (-1 for an
// entry made at run time).
int builtin_named_spec_index(int spec);

// Gives the named spec of name[0, name_len) the value `value`, making the
// entry (at the head of the list) when there is none; a value beginning
// with '+' and white space extends the old one instead. When `in_text`,
// the name (NUL-terminated at name_len) and the value are kept for the run
// and used as they are (a specs file's text); else they are copied.
void define_named_spec(named_spec_table &t, const char *name, int name_len, const char *value,
                       bool in_text);
// Frees the value if it was allocated; the value becomes the empty text.
void empty_named_spec(named_spec_table &t, int spec);

// The switch names of the built-in texts, generated when vek is built
// (builtin_tables.cc): each mark lists the slots whose texts name it.
// Offsets, not pointers: the tables need no relocation when vek starts.
struct builtin_switch_mark {
  int name; // into builtin_switch_mark_names, without the final '*' of a prefix
  int length;
  int first_slot; // into builtin_switch_mark_slots
  int n_slots;
};
extern const int n_builtin_switch_slots;
extern const struct builtin_switch_mark builtin_exact_marks[]; // sorted by strcmp
extern const int n_builtin_exact_marks;
extern const struct builtin_switch_mark builtin_prefix_marks[];
extern const int n_builtin_prefix_marks;
extern const int builtin_switch_mark_slots[];
extern const char builtin_switch_mark_names[]; // each name NUL-terminated
inline const char *mark_name(const struct builtin_switch_mark &m) {
  return builtin_switch_mark_names + m.name;
}

// ---- Computed escapes (operands from the parse) -------------------------

void do_temp_name_escape(spec_run &run, int letter, const char *suffix, int suffix_len,
                         bool more_after_o);
void do_library_dirs(spec_run &run);
void do_include_options(spec_run &run);
int do_predefines(spec_run &run, int reserved_form);
// Appends the text "%p" (or, reserved_form set, "%P") interprets for the
// predefines `predefs`.
void build_predefines(const char *predefs, int reserved_form, std::string &buf);
void do_version_escape(spec_run &run, char selector);
int do_named_spec(spec_run &run, const char *name, int name_len, int bracket);
// False when the option is already a linker option (the text then stops
// with result 0).
bool do_once_linker_option(spec_run &run, const char *option, int len);
// "%T": the current input's private work directory, with a final '/'
// (nothing under -save-temps: the current directory).
void do_work_dir_escape(spec_run &run);
// "%V{NAME:ALT}", "%R{PROG:ALT}", "%Q{ALT}", "%F{PLAIN:ALT}",
// "%K{PREFIX:WORDS:WHAT}", "%N{PATTERNS}", "%k{PATTERNS}",
// "%M{SWITCH:SUFFIX}", with the operands the parse split at the first ':'
// outside braces: `name` (for "%Q", "%N" and "%k" the whole text) and
// `rest` (empty when there was no ':'). The value of the text interpreted,
// or -1 for an unknown switch of "%K".
int do_lookup_escape(spec_run &run, int letter, const char *name, int name_len, const char *rest);
// "%k": the patterns [p, end); "%M": the switch's name and the suffix.
void keep_last_switch(const command_line &cl, const char *p, const char *end);
// The first of the blank-separated switch patterns in [p, end) (a name, or
// a prefix ending in '*', after a '!' that marks it) that `part1` matches,
// '!' included; nullptr for none.
const char *first_matching_pattern(const char *part1, const char *p, const char *end);
void append_switch_file(spec_run &run, const std::string &name, const char *suffix);
// "%J{SWITCH:SUFFIXES:YES:NO}" (lang/suffix_escape.cc); `rest` is what follows
// SWITCH's ':'.
int do_suffix_test(spec_run &run, const char *name, int name_len, const char *rest);

// ---- The cache of parsed texts ------------------------------------------

// The built-in texts as the program starts (each compilers-table entry's
// pieces joined, the named specs, the link command), parsed when vek is
// built (builtin_tables.cc), so that a run over built-in specs parses
// nothing.
// One array of each kind holds them all (few pointers for the start-up to
// relocate); an entry's fields are offsets into those arrays.
struct builtin_parsed_spec {
  int text; // into builtin_spec_texts
  int length;
  int pool;    // into builtin_spec_pool
  int steps;   // into builtin_spec_steps
  int groups;  // into builtin_spec_groups
  int members; // into builtin_spec_members
  int first_step;
  int n_steps;
};
extern const char builtin_spec_texts[];
extern const char builtin_spec_pool[];
extern const spec_step builtin_spec_steps[];
extern const spec_group builtin_spec_groups[];
extern const spec_member builtin_spec_members[];
extern const struct builtin_parsed_spec builtin_parsed_specs[];
extern const int n_builtin_parsed_specs;
inline const char *builtin_text(const builtin_parsed_spec &b) {
  return builtin_spec_texts + b.text;
}
inline spec_program builtin_program(const builtin_parsed_spec &b) {
  return spec_program{builtin_spec_pool + b.pool,
                      builtin_spec_steps + b.steps,
                      builtin_spec_groups + b.groups,
                      builtin_spec_members + b.members,
                      b.first_step,
                      b.n_steps};
}
// Calls fn for every built-in text a run may interpret as it stands (and
// the texts "%p" and "%P" make of the built-in predefines).
void for_each_builtin_text(void (*fn)(void *context, const char *text), void *context);

struct spec_cache_counters {
  long lookups; // texts looked up
  long hits;    // texts found parsed
  long parses;  // texts parsed
  long clears;  // times the cache was emptied to bound its size
};
extern spec_cache_counters spec_cache_stats;

// The parsed program of the NUL-terminated `text`, parsed now if it is not
// cached.
spec_program find_parsed_spec(const char *text);
// Empties the cache when it holds more than its bound (called between
// top-level interpretations only) or when `always` is set.
void trim_spec_cache(bool always);

} // namespace vek
