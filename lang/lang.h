// The spec language as the driver uses it: the compilers table and the
// named specs with the specs-file reader, the interpreter that turns a spec
// string into commands, the switch validation and the temporary names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/cmdline.h"
#include "search/search.h"

namespace vek {

struct compiler {
  const char *suffix;  // ".c", "@c++", or "-"
  const char *spec[4]; // joined before use; unused pieces are null
};

extern const struct compiler default_compilers[]; // n_default_compilers entries + null entry
extern const int n_default_compilers;

// The compilers table of a run: the built-in entries, then those the specs
// files add, ended by a null entry. The built-in entries are used where
// they are until the first addition copies them. The look-up keeps what it
// learns of the entries (made again when the table grows).
struct compiler_lookup_memo;
struct compiler_table {
  const struct compiler *entries = default_compilers;
  int n_compilers = n_default_compilers;
  std::vector<struct compiler> owned; // the entries when they are not the built-in ones
  compiler_lookup_memo *memo = nullptr;

  compiler_table() = default;
  // A table of `list` (tests); the null entry is added.
  explicit compiler_table(std::vector<struct compiler> list);
  compiler_table(const compiler_table &) = delete;
  compiler_table &operator=(const compiler_table &) = delete;
  compiler_table(compiler_table &&other) noexcept { *this = std::move(other); }
  compiler_table &operator=(compiler_table &&other) noexcept;
  ~compiler_table();
  // Adds an entry behind the others (it wins over them).
  void add(const char *suffix, const char *spec);
};

const struct compiler *lookup_compiler(compiler_table &table, const char *name, int length,
                                       const char *language);
// The entry's spec pieces joined, kept for the inputs after the first.
const char *compiler_spec_text(compiler_table &table, const struct compiler *cp);

// The built-in named specs, numbered in table order: a named spec is known
// by its number, and these numbers are fixed when vek is built.
enum builtin_named_spec_id : int {
  asm_spec_id,
  asm_final_spec_id,
  cpp_spec_id,
  tarn1_spec_id,
  tarn1plus_spec_id,
  endfile_spec_id,
  link_spec_id,
  lib_spec_id,
  libvek_spec_id,
  startfile_spec_id,
  switches_need_spaces_id,
  signed_char_spec_id,
  cpp_predefines_id,
  cross_compile_id,
  compiler_version_id,
  multilib_select_id,
  multilib_defaults_id,
  multilib_extra_id,
  multilib_matches_id,
  linker_name_spec_id,
  n_builtin_named_specs
};
// The values they start with, by number: null for "version" (the command
// line sets it); the four multilib ones are the search state's multilib
// tables, here the built-in ones.
extern const char *const builtin_named_spec_values[n_builtin_named_specs];
// The built-in link command.
extern const char *const default_link_command_spec;

// The named specs of a run, in its spec context: the values of the
// built-in entries, whether the list is linked, the entries made at run
// time and their index, and which values it allocated (freed when it
// goes).
struct named_spec_block;
struct named_spec_table {
  static constexpr int n_builtin = n_builtin_named_specs;
  // The multilib tables the four multilib named specs are: the run's search
  // state's, once the run binds it (it must outlive the binding). Until
  // then they read as the built-in tables, and setting one is an internal
  // error.
  multilib_tables *multilib = nullptr;
  bool linked = false;
  // The value of each built-in entry but the multilib ones, by number.
  const char *values[n_builtin];
  // The value of a built-in entry that the table allocated: the entry owns
  // its value while it still holds that one.
  const char *owned_builtin[n_builtin] = {};
  std::vector<named_spec_block *> blocks;
  uint32_t n_made = 0;
  // Open addressing over all entries, made when the first entry is made
  // (until then the built-in ones are searched in turn): 2^index_bits
  // slots, at most three quarters full. A slot holds a named spec's number
  // + 1 (0: empty) in its low index_bits bits, and above them the bits of
  // the name's hash that did not choose the slot, so that a probe seldom
  // reads a name that is not the one sought.
  uint32_t *index = nullptr;
  int index_bits = 0;

  named_spec_table();
  named_spec_table(const named_spec_table &) = delete;
  named_spec_table &operator=(const named_spec_table &) = delete;
  // Frees what this table allocated, then takes over `other`'s.
  named_spec_table &operator=(named_spec_table &&other) noexcept;
  ~named_spec_table();
};

// The value of built-in named spec `id`, one of those the table holds
// itself (not a multilib one): a load, as a variable would be.
inline const char *builtin_spec_value(const named_spec_table &t, builtin_named_spec_id id) {
  return t.values[id];
}

// The named specs, each known by a number: the built-in ones are 0 to 19
// in table order, then those made at run time in the order they were made.
// The list (-dumpspecs order) runs from the newest made to the oldest, then
// the built-in ones. find_named_spec gives the number of the named spec of
// that name, or -1.
int find_named_spec(named_spec_table &t, const char *name, int len);
const char *named_spec_name(const named_spec_table &t, int spec);
// Its text (a built-in one may be null).
const char *named_spec_value(const named_spec_table &t, int spec);
// The head of the list, or -1 while it is not linked; the next, or -1.
int first_named_spec(const named_spec_table &t);
int next_named_spec(int spec);
// Makes `value`, which lives for the run, the value of named spec `spec`.
void set_named_spec_value(named_spec_table &t, int spec, const char *value);
void set_spec(named_spec_table &t, const char *name, const char *spec);

// ---- Interpreter ------------------------------------------------------

// What an interpretation reads of the run, set up by do_spec's caller: the
// command-line record, the search state (whose use marks and look-ups the
// interpretation updates), the input being compiled (during the link its
// number is n_infiles) and each input's output file, which an argument
// marked %w replaces (null: none kept).
struct spec_context;
struct spec_env {
  spec_context &context;
  const command_line &cl;
  search_state &search;
  const input_names &input;
  const char **outfiles;
};

// The state of one interpretation: what it reads of the run, the argument
// vector being built (kept null-terminated), the arena that holds the text
// of the arguments (the finished ones, and the pending one growing at its
// end), the marks of the pending argument, the pipe flag and the nesting
// counters. do_spec makes one; every nesting level shares it. The texts
// live as long as the state: an output file an argument names (%w) is
// copied into the context for the link.
struct spec_run {
  static constexpr int inline_capacity = 16;
  spec_context &context;
  const command_line &cl;
  search_state &search;
  const input_names &input;
  const char **outfiles;

  const char **argbuf = inline_args;
  int argbuf_index = 0;
  int argbuf_length = inline_capacity;
  struct obstack arg_text;
  // The arena's first chunk, in the state itself: most interpretations
  // need no other, and so no allocation.
  struct first_chunk {
    bool taken;
    alignas(16) char bytes[1024];
  } arg_chunk;

  int arg_going = 0;
  int delete_this_arg = 0;
  int this_is_output_file = 0;
  int this_is_library_file = 0;
  int input_from_pipe = 0;
  int own_move = 0; // %>: the command being built is a move vek makes itself

  int depth = 0;       // spec texts nested now
  long expansions = 0; // spec texts interpreted so far

  // Most commands fit here: no allocation.
  const char *inline_args[inline_capacity] = {};

  explicit spec_run(const spec_env &env);
  spec_run(const spec_run &) = delete;
  spec_run &operator=(const spec_run &) = delete;
  ~spec_run();
};

// Interprets `spec` with a fresh state. It may empty the cache of parsed
// texts, so an execute_hook must not start one while another runs.
int do_spec(const spec_env &env, const char *spec);
// Interprets `spec` with `run`, which keeps the last line afterwards.
int do_spec(const char *spec, spec_run &run);
int do_spec_1(spec_run &run, const char *spec, int inswitch, const char *soft_matched_part);
void store_arg(spec_run &run, const char *arg, int delete_always, int delete_failure);
void clear_args(spec_run &run);
// Runs the line in run.argbuf (or returns execute_hook's result when set).
int execute(spec_run &run);
// When set, `execute` calls this instead of running anything (tests, fuzzers).
extern int (*execute_hook)(const spec_run &run);
// True when the link spec is sure to run no command and a search for its
// linker could change nothing else (the built-in spec under -c, -S, -E, -M or
// -MM, no prefix with an unused flag): its linker need not be looked up.
bool link_spec_runs_nothing(const spec_context &context, const command_line &cl,
                            const search_state &search);

// Calls fn(suffix, length) for every temporary-name escape ("%g", "%u",
// "%U") of the texts and of the named specs they call, whatever their
// conditions choose (each text once), as the parse reads them.
using temp_suffix_fn = std::function<void(const char *suffix, int length)>;
void for_each_temp_suffix(spec_context &context, const char *const *texts, int n,
                          const temp_suffix_fn &fn);
// For texts that name files in an input's work directory (%T, which under
// -save-temps is the current directory), calls fn for every suffix written
// right after a base name (%b.s) or a named spec (%(work).s), in the texts
// and the named specs they call: the files -save-temps keeps beside the
// temporary names'. Nothing for texts that never use %T.
void for_each_work_dir_suffix(spec_context &context, const char *const *texts, int n,
                              const temp_suffix_fn &fn);

// Marks every switch of `cl` some spec in use can consume.
void validate_all_switches(const spec_context &context, const command_line &cl);

// ---- Computed escapes -------------------------------------------------

struct temp_name {
  const char *suffix;
  int length;
  int unique;
  const char *filename;
  int filename_length;
  struct temp_name *next;
};

// The spec context of a run: the compilers table, the named specs and the
// link command the specs files leave, and what the interpretations share
// and keep for one another (the temporary names made, the work directories
// by input number, the link step's being n_infiles, whether the run's own
// directory went to one of them, the linker options %x added behind the
// command line's, the texts %p and %P interpret with the
// predefines each was made from, the inputs' output files). The main
// sequence makes one and passes it by reference; tests and fuzzers make
// their own.
struct spec_context {
  compiler_table compilers;
  named_spec_table named_specs;
  const char *link_command_spec = default_link_command_spec;
  struct temp_name *temp_names = nullptr;
  std::vector<std::string> work_dirs;
  bool run_dir_given = false;
  std::vector<std::string> once_linker_options;
  std::string predefines_source[2];
  const char *predefines_text[2] = {};
  // The names an interpretation keeps for a later one: each input's output
  // file (%w), which the link's %o passes on.
  owned_arena kept_names;
};

// The specs files, by the context they change.
void init_spec(spec_context &context);
// %include and %include_noerr look along the startfile prefixes of `search`.
void read_specs(spec_context &context, search_state &search, const char *filename, int main_p);
const char *skip_whitespace(const char *p);
// Writes every named spec and the link command in specs-file format.
void dump_specs(spec_context &context);

} // namespace vek
