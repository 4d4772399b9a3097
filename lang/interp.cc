// The spec interpreter: walks the parsed steps of a spec string, splits
// plain text into arguments, runs each command at its newline and expands
// the escapes. Every nesting level shares the one global interpretation
// state.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "cmdline/cmdline.h"
#include "exec/exec.h"
#include "lang/internal.h"
#include "search/search.h"

namespace vek {

const char **argbuf;
int argbuf_index;
int argbuf_length;

int arg_going;
int delete_this_arg;
int this_is_output_file;
int this_is_library_file;
int input_from_pipe;

static int spec_depth;
static long spec_expansions;

void clear_args() {
  argbuf_index = 0;
  if (argbuf) argbuf[0] = nullptr;
}

void store_arg(const char *arg, int delete_always, int delete_failure) {
  if (argbuf_index + 1 >= argbuf_length) {
    argbuf_length = argbuf_length > 0 ? argbuf_length * 2 : 10;
    argbuf = static_cast<const char **>(xrealloc(argbuf, argbuf_length * sizeof(char *)));
  }
  argbuf[argbuf_index++] = arg;
  argbuf[argbuf_index] = nullptr;
  if (delete_always || delete_failure) record_temp_file(arg, delete_always, delete_failure);
}

void append_to_arg(const char *text, long n) {
  obstack_append(&obstack, text, n);
  arg_going = 1;
}

// Ends the pending argument, if one has been started.
static void end_going_arg() {
  if (!arg_going) return;
  obstack_append_byte(&obstack, '\0');
  const char *string = obstack_finish_object(&obstack);
  if (this_is_library_file) string = find_file(string);
  store_arg(string, delete_this_arg, this_is_output_file);
  // During the link spec input_file_number is n_infiles: no slot of its own.
  if (this_is_output_file && outfiles &&
      input_file_number < n_infiles + lang_specific_extra_outfiles)
    outfiles[input_file_number] = string;
  arg_going = 0;
}

static void clear_marks() {
  arg_going = 0;
  delete_this_arg = 0;
  this_is_output_file = 0;
  this_is_library_file = 0;
}

void emit_arg(const char *text) {
  do_spec_1(text, 1, nullptr);
  spec_blank();
}

// Drops text left in the arena by an argument that was never ended.
static void discard_pending_arg() {
  obstack.next_free = obstack.object_base;
  arg_going = 0;
}

// The newline rule: returns non-zero when the command failed.
static int end_command() {
  end_going_arg();
  if (argbuf_index > 0 && !strcmp(argbuf[argbuf_index - 1], "|")) {
    int i;
    for (i = 0; i < n_switches; i++)
      if (!strcmp(switches[i].part1, "pipe")) break;
    if (i < n_switches) {
      input_from_pipe = 1;
      switches[i].validated = 1;
      return 0;
    }
    argbuf[--argbuf_index] = nullptr;
  }
  if (argbuf_index > 0) {
    int value = execute();
    if (value) return value;
  }
  clear_args();
  clear_marks();
  input_from_pipe = 0;
  return 0;
}

// Interprets one of the named-spec variables.
static int interpret_named(const char *text) {
  return text ? do_spec_1(text, 0, nullptr) : 0;
}

// The variable of a named-spec escape letter.
static const char *named_spec_text(char c) {
  switch (c) {
  case '1':
    return tarn1_spec;
  case '2':
    return tarn1plus_spec;
  case 'a':
    return asm_spec;
  case 'A':
    return asm_final_spec;
  case 'c':
    return signed_char_spec;
  case 'C':
    return cpp_spec;
  case 'E':
    return endfile_spec;
  case 'l':
    return link_spec;
  case 'L':
    return lib_spec;
  case 'G':
    return libvek_spec;
  case 'S':
    return startfile_spec;
  default:
    return nullptr;
  }
}

// Calls fn for the suffix of every temporary-name step of `text` and of the
// named specs it calls, whatever its conditions choose; each text once.
static void collect_temp_suffixes(const char *text, int depth,
                                  std::unordered_set<const char *> &seen,
                                  const temp_suffix_fn &fn) {
  if (!text || depth > max_spec_depth || !seen.insert(text).second) return;
  const spec_program pr = find_parsed_spec(text);
  for (const spec_step *s = pr.steps + pr.first_step, *last = s + pr.n_steps; s < last; s++) {
    if (s->kind == step_kind::temp_name) {
      fn(pr.pool + s->a, s->b);
    } else if (s->kind == step_kind::named) {
      collect_temp_suffixes(named_spec_text(s->letter), depth + 1, seen, fn);
    } else if (s->kind == step_kind::call) {
      if (const struct spec_list *sl = find_named_spec(pr.pool + s->a, s->b))
        collect_temp_suffixes(*sl->ptr_spec, depth + 1, seen, fn);
    }
  }
}

void for_each_temp_suffix(const char *const *texts, int n, const temp_suffix_fn &fn) {
  std::unordered_set<const char *> seen;
  for (int i = 0; i < n; i++)
    collect_temp_suffixes(texts[i], 0, seen, fn);
}

// %o: every input's output file, ahead of any argument being built.
static void store_outfiles() {
  if (outfiles)
    for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; i++)
      if (outfiles[i]) store_arg(outfiles[i], 0, 0);
}

// %X, %Y, %Z: each option as an argument of its own.
static void emit_options(char c) {
  const char *const *list = c == 'X'   ? linker_options
                            : c == 'Y' ? assembler_options
                                       : preprocessor_options;
  int n = c == 'X' ? n_linker_options : c == 'Y' ? n_assembler_options : n_preprocessor_options;
  for (int i = 0; i < n; i++)
    emit_arg(list[i]);
}

static void set_mark(char c) {
  if (c == 'd')
    delete_this_arg = 2;
  else if (c == 'w')
    this_is_output_file = 1;
  else
    this_is_library_file = 1;
}

static void append_basename() {
  append_to_arg(input_basename ? input_basename : "", input_basename ? basename_length : 0);
}

static void append_filename() {
  append_to_arg(input_filename ? input_filename : "", input_filename ? input_filename_length : 0);
}

static void soft_match_arg(const char *soft_matched_part) {
  if (soft_matched_part) do_spec_1(soft_matched_part, 1, nullptr);
  spec_blank();
}

// The escapes without operands: the interpretation's value, non-zero when
// it failed.
static int do_simple_escape(step_kind kind, char letter, const char *soft_matched_part) {
  switch (kind) {
  case step_kind::basename:
    append_basename();
    break;
  case step_kind::filename:
    append_filename();
    break;
  case step_kind::mark:
    set_mark(letter);
    break;
  case step_kind::outfiles:
    store_outfiles();
    break;
  case step_kind::options:
    emit_options(letter);
    break;
  case step_kind::named:
    return interpret_named(named_spec_text(letter));
  case step_kind::predefs:
    return do_predefines(letter == 'P');
  case step_kind::lib_dirs:
    do_library_dirs();
    break;
  case step_kind::includes:
    do_include_options();
    break;
  case step_kind::soft:
    soft_match_arg(soft_matched_part);
    break;
  case step_kind::pipe_dash:
    if (input_from_pipe) spec_plain("-", 1);
    break;
  case step_kind::work_dir:
    do_work_dir_escape();
    break;
  default:
    break;
  }
  return 0;
}

namespace {
struct depth_guard {
  depth_guard() {
    if (++spec_depth > max_spec_depth) {
      spec_depth = 0;
      fatal("spec strings nested more than %d levels deep", max_spec_depth);
    }
    if (++spec_expansions > max_spec_expansions) {
      spec_expansions = 0;
      fatal("spec strings expanded more than %ld times", max_spec_expansions);
    }
  }
  ~depth_guard() {
    if (spec_depth > 0) --spec_depth;
  }
};
} // namespace

// The steps [first, first + n) of a parsed text, at the caller's nesting
// level.
static int run_steps(const spec_program &pr, int first, int n, const char *soft_matched_part) {
  int value;
  for (const spec_step *s = pr.steps + first, *last = s + n; s < last; s++) {
    switch (s->kind) {
    case step_kind::text:
      append_to_arg(pr.pool + s->a, s->b);
      break;
    case step_kind::blank:
      end_going_arg();
      clear_marks();
      break;
    case step_kind::newline:
      value = end_command();
      if (value) return value;
      break;
    case step_kind::temp_name:
      do_temp_name_escape(s->letter, pr.pool + s->a, s->b, s->flag);
      break;
    case step_kind::version:
      do_version_escape(s->letter);
      break;
    case step_kind::call:
      value = do_named_spec(pr.pool + s->a, s->b, s->letter == '[');
      if (value) return value;
      break;
    case step_kind::once:
      if (!do_once_linker_option(pr.pool + s->a, s->b)) return 0;
      break;
    case step_kind::lookup:
      value = do_lookup_escape(s->letter, pr.pool + s->a, s->b, pr.pool + s->a + s->b + 1);
      if (value) return value;
      break;
    case step_kind::group:
      if (run_group(pr, pr.groups[s->a]) < 0) return -1;
      s += pr.groups[s->a].n_steps; // past the body
      break;
    case step_kind::group_w: {
      int cur_index = argbuf_index;
      const spec_group &g = pr.groups[s->a];
      s += g.n_steps;
      if (run_group(pr, g) < 0) return -1;
      // The last argument the group produced is deleted if this input fails.
      // (The group stores arguments through the global argbuf_index.)
      // cppcheck-suppress knownConditionTrueFalse
      if (argbuf_index > cur_index) record_temp_file(argbuf[argbuf_index - 1], 0, 1);
      break;
    }
    case step_kind::error:
      error("%s", pr.pool + s->a);
      return -1;
    case step_kind::invalid:
      fatal("Invalid specification!  Bug in cc.");
    case step_kind::internal:
      VEK_ABORT("do_spec_1");
    case step_kind::too_deep:
      fatal("spec strings nested more than %d levels deep", max_spec_depth);
    default:
      value = do_simple_escape(s->kind, s->letter, soft_matched_part);
      if (value) return value;
      break;
    }
  }
  return 0;
}

int run_body(const spec_program &pr, const spec_group &g, const char *soft_matched_part) {
  depth_guard guard;
  return run_steps(pr, g.first_step, g.n_steps, soft_matched_part);
}

void spec_blank() {
  depth_guard guard;
  end_going_arg();
  clear_marks();
}

void spec_plain(const char *text, long n) {
  depth_guard guard;
  append_to_arg(text, n);
}

int do_spec_1(const char *spec, int inswitch, const char *soft_matched_part) {
  depth_guard guard;
  if (inswitch) {
    // Verbatim text: every character is ordinary.
    if (*spec) append_to_arg(spec, strlen(spec));
    return 0;
  }
  if (!*spec) return 0;
  const spec_program pr = find_parsed_spec(spec);
  return run_steps(pr, pr.first_step, pr.n_steps, soft_matched_part);
}

int do_spec(const char *spec) {
  if (spec_depth == 0) trim_spec_cache(false);
  spec_expansions = 0;
  clear_args();
  clear_marks();
  input_from_pipe = 0;
  discard_pending_arg();

  int value = do_spec_1(spec, 0, nullptr);
  if (value == 0) {
    if (argbuf_index > 0 && !strcmp(argbuf[argbuf_index - 1], "|"))
      argbuf[--argbuf_index] = nullptr;
    if (argbuf_index > 0) value = execute();
  }
  // An argument still pending at the end belongs to no command.
  discard_pending_arg();
  return value;
}

} // namespace vek
