// Spec language: the interpreter of spec strings, its conditional groups,
// the computed escapes, the compilers table with the built-in spec values,
// and the named specs with the specs-file reader.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vek {

struct compiler {
  const char *suffix;  // ".c", "@c++", or "-"
  const char *spec[4]; // joined before use; unused pieces are null
};

extern const struct compiler default_compilers[]; // n_default_compilers entries + null entry
extern const int n_default_compilers;
extern struct compiler *compilers;
extern int n_compilers;

const struct compiler *lookup_compiler(const char *name, int length, const char *language);

// Named-spec variables (the built-in values are the initial ones).
extern const char *asm_spec;
extern const char *asm_final_spec;
extern const char *cpp_spec;
extern const char *tarn1_spec;
extern const char *tarn1plus_spec;
extern const char *endfile_spec;
extern const char *link_spec;
extern const char *lib_spec;
extern const char *libvek_spec;
extern const char *startfile_spec;
extern const char *switches_need_spaces;
extern const char *signed_char_spec;
extern const char *cpp_predefines;
extern const char *cross_compile;
extern const char *linker_name_spec;
extern const char *link_command_spec;
// compiler_version and the multilib tables are also named specs; they live
// with their owners (driver, search).

struct spec_list {
  const char *name;
  const char *ptr;
  const char **ptr_spec;
  struct spec_list *next;
  int name_len;
  int alloc_p;
};

extern struct spec_list *specs;

void init_spec();
void set_spec(const char *name, const char *spec);
void read_specs(const char *filename, int main_p);
const char *skip_whitespace(const char *p);
// Writes every named spec and the link command in specs-file format.
void dump_specs();
// Unlinks the list (freeing the entries made at run time) and puts back the
// built-in values and the built-in link command (unit tests).
void reset_named_specs_for_tests();

// ---- Interpreter ------------------------------------------------------

extern const char **argbuf;
extern int argbuf_index;
extern int argbuf_length;

int do_spec(const char *spec);
int do_spec_1(const char *spec, int inswitch, const char *soft_matched_part);
void store_arg(const char *arg, int delete_always, int delete_failure);
void clear_args();

// ---- Conditional groups ----------------------------------------------

// `end` bounds the text being interpreted (a group body is interpreted in
// place, without a copy).
const char *handle_braces(const char *p, const char *end);
int check_live_switch(int switchnum, int prefix_length);
void give_switch(int switchnum, int omit_first_word, int include_blanks);
void validate_all_switches();
void validate_switches(const char *start);

// The switch name a group names for validation, given the position just
// after its "%{": the name and its length (without a final '*', which
// makes it a prefix). False for a suffix test, which names none.
bool switch_mark_at(const char *start, const char **name, int *length, bool *prefix);
using switch_mark_fn = void (*)(void *context, const char *name, int length, bool prefix);
// Calls fn for every "%{" group of text, in order (nested groups included).
void for_each_switch_mark(const char *text, switch_mark_fn fn, void *context);

// The built-in texts, numbered: piece j of default_compilers[i] is 4 i + j,
// then the built-in named specs in table order, then the link command. Each
// is the text as the program started; a null text names no switch.
int n_builtin_text_slots();
const char *builtin_text_at_start(int slot);
// The built-in named specs: their number, the index of a list entry among
// them (-1 for an entry made at run time), and the value each held when the
// program started.
int n_builtin_named_specs();
int builtin_named_spec_index(const struct spec_list *sl);
const char *builtin_named_spec_at_start(int index);

// The switch names of the built-in texts, generated when vek is built
// (builtin_switch_table.cc): each mark lists the slots whose texts name it.
struct builtin_switch_mark {
  const char *name; // without the final '*' of a prefix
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

// ---- Computed escapes -------------------------------------------------

struct temp_name {
  const char *suffix;
  int length;
  int unique;
  const char *filename;
  int filename_length;
  struct temp_name *next;
};

extern struct temp_name *temp_names;
extern const char *temp_filename;
extern int temp_filename_length;

// ---- Interpreter internals shared by the files of this subsystem -------

extern int arg_going;
extern int delete_this_arg;
extern int this_is_output_file;
extern int this_is_library_file;
extern int input_from_pipe;

// Deepest nesting of spec texts (group bodies, named specs) interpreted.
constexpr int max_spec_depth = 1000;
// Most spec texts one do_spec may interpret, nested ones included: named
// specs that each call the next several times would otherwise expand
// exponentially within the depth limit.
constexpr long max_spec_expansions = 1000000;

// Interprets [spec, end) as do_spec_1 interprets a NUL-terminated text.
int do_spec_span(const char *spec, const char *end, int inswitch, const char *soft_matched_part);
// Appends to the pending argument and marks it started (even when n is 0).
void append_to_arg(const char *text, long n);
// Appends `text` verbatim, then ends the argument.
void emit_arg(const char *text);

const char *do_temp_name_escape(const char *p, const char *end, int letter);
void do_library_dirs();
void do_include_options();
int do_predefines(int reserved_form);
const char *do_version_escape(const char *p, const char *end);
const char *do_named_spec(const char *p, const char *end, int bracket, int *value);
// Returns the position after the escape, or null when the text is already a
// linker option (the caller then stops interpreting with result 0).
const char *do_once_linker_option(const char *p, const char *end);
// "%T": the current input's private work directory, with a final '/'
// (nothing under -save-temps: the current directory).
void do_work_dir_escape();
// The position after the '}' that matches the '{' at p, or null.
const char *braced_escape_end(const char *p, const char *end);
// "%V{NAME:ALT}", "%R{PROG:ALT}", "%Q{ALT}", "%F{PLAIN:ALT}",
// "%K{PREFIX:WORDS:WHAT}", "%N{PATTERNS}" (p just after the letter): the
// position after the escape; *value is the result of the text interpreted
// (-1 for an unknown switch of "%K").
const char *do_lookup_escape(const char *p, const char *end, int letter, int *value);
// The named-spec entry of that name, or null.
struct spec_list *find_named_spec(const char *name, int len);

// ---- Parsed spec texts -------------------------------------------------
//
// The same texts (an input's compiler spec, the named specs) are
// interpreted again for every input. Each NUL-terminated text met a second
// time is parsed, once per run, into the steps of the character loop (runs
// of plain text, blanks, escapes) and its groups (members, body, end), and
// that is walked for every later use. The parse depends on the text alone,
// never on the switches or the input; an entry is found by the text's exact
// content. A construct that would end the driver (or "%e") is left to the
// character loop, which then does what it always does, at the same moment.

// Off: every text is walked character by character as it comes (tests
// compare the two walks).
extern bool spec_walk_cache;

enum class spec_op_kind : unsigned char {
  text,      // append pool [a, a + b)
  blank,     // end the argument, clear the marks
  newline,   // end the command
  basename,  // %b
  filename,  // %i
  mark,      // %d %w %s (letter)
  temp_name, // %g %u %U: escape text at a, expected end b
  outfiles,  // %o
  options,   // %X %Y %Z (letter)
  named,     // %1 %2 %a ... (letter)
  predefs,   // %p %P (letter)
  lib_dirs,  // %D
  includes,  // %I
  version,   // %v: escape text at a, expected end b
  call,      // %( %[ (letter): name at a, expected end b
  once,      // %x: text at a, expected end b
  group,     // %{: groups[a]
  group_w,   // %W{: groups[a]
  soft,      // %*
  pipe_dash, // %|
  walk,      // the character loop from a to the end of the span
  work_dir,  // %T
  lookup,    // %V{...} %R{...} %Q{...} %F{...} %K{...} %N{...} (letter): escape text at a, expected
             // end b
};

// The step the escape "%" letter makes, in the character loop and in the
// parse alike: text for "%%" and "%O", walk for "%e" and for a letter that
// is no escape.
spec_op_kind escape_op_kind(char letter);

struct spec_op {
  spec_op_kind kind;
  char letter;
  int a;
  int b;
};

// Offsets are from the start of the text.
struct spec_span {
  int begin;
  int end;
  bool parsed;
  int first_op; // its steps are cached_spec::ops[first_op, first_op + n_ops)
  int n_ops;
};

struct spec_member {
  int filter;
  int filter_len;
  int prefix_len; // without a final '*'
  bool star;
  bool negate;
  bool suffix;
  bool exact; // a test for a switch by its whole name
  char term;  // the character that ended the name: ':', '}' or '|'
};

struct spec_group {
  int include_blanks;
  int pipe_p;
  bool has_body;
  int soft_match;   // the body holds "%*": 1, 0, or -1 not yet looked at
  int endbody;      // just after the group's closing '}'
  int first_member; // in cached_spec::members
  int n_members;
  // From the body's first character (the '}' of a group without one) to
  // the closing '}'.
  spec_span body_span;
};

struct cached_spec {
  std::string text; // the exact text the entry was made from
  std::string pool; // the plain text of the steps
  std::vector<spec_op> ops;
  std::unique_ptr<std::deque<spec_group>> groups; // made when the text is parsed
  std::vector<spec_member> members;
  // For a body starting at i (just after a ':'), the '}' that ends it by
  // brace counting, or -1 when the text ends first; empty when braces nest so deep that the
  // count must be made (and refused) as the character loop makes it.
  std::vector<int> closer;
  spec_span root;
};

struct spec_cache_counters {
  long lookups; // texts looked up
  long hits;    // texts walked through their parsed steps
  long parses;  // texts parsed (one per distinct text while cached)
  long bodies;  // group bodies parsed
  long walks;   // texts walked without the cache
  long clears;  // times the cache was emptied to bound its size
};
extern spec_cache_counters spec_cache_stats;

// The parsed entry for the NUL-terminated `text`, or null when the text is
// met for the first time or not worth caching (a character or two, or very
// long): the character loop walks it then.
cached_spec *find_cached_spec(const char *text);
// Parses a span's steps (once: callers test `parsed`).
void parse_spec_span(cached_spec &cs, spec_span &span);
// Empties the cache when it holds more than its bound (called between
// top-level interpretations only) or when `always` is set.
void trim_spec_cache(bool always);
// Interprets `text`, whose entry is `cs`, as do_spec_1 does.
int do_cached_spec(cached_spec &cs, const char *text, const char *soft_matched_part);
// Interprets a cached group (just after "{" in `base`); the position after
// it, or null when a body failed.
const char *cached_braces(cached_spec &cs, const char *base, spec_group &g);
// Interprets the body of a cached group as a nested text.
int do_cached_body(cached_spec &cs, const char *base, spec_group &g, const char *soft);

} // namespace vek
