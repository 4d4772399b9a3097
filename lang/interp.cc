// The spec interpreter: walks the parsed steps of a spec string, splits
// plain text into arguments, runs each command at its newline and expands
// the escapes. Every nesting level shares the one interpretation state,
// a spec_run that do_spec owns and passes down.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "cmdline/cmdline.h"
#include "exec/exec.h"
#include "lang/internal.h"
#include "search/search.h"
#include "support/platform.h"

namespace vek {

// The arena's chunks: its first one is the state's own.
static void *take_chunk(void *arg, size_t size) {
  auto *first = static_cast<spec_run::first_chunk *>(arg);
  if (!first->taken && size <= sizeof first->bytes) {
    first->taken = true;
    return first->bytes;
  }
  return xmalloc(size);
}

static void give_back_chunk(void *arg, void *block) {
  auto *first = static_cast<spec_run::first_chunk *>(arg);
  if (block == first->bytes)
    first->taken = false;
  else
    free(block);
}

spec_run::spec_run(const spec_env &env)
    : context(env.context), cl(env.cl), search(env.search), input(env.input),
      outfiles(env.outfiles) {
  arg_chunk.taken = false;
  obstack_begin_with_arg(&arg_text, sizeof arg_chunk.bytes, take_chunk, give_back_chunk,
                         &arg_chunk);
}

spec_run::~spec_run() {
  if (argbuf != inline_args) free(argbuf);
  obstack_release(&arg_text);
}

void clear_args(spec_run &run) {
  run.argbuf_index = 0;
  run.argbuf[0] = nullptr;
  run.own_move = 0;
}

// Doubles the argument vector, leaving the inline one.
[[gnu::noinline]] static void grow_args(spec_run &run) {
  int length = run.argbuf_length * 2;
  size_t size = length * sizeof(const char *);
  if (run.argbuf == run.inline_args) {
    run.argbuf = static_cast<const char **>(xmalloc(size));
    memcpy(run.argbuf, run.inline_args, sizeof run.inline_args);
  } else {
    run.argbuf = static_cast<const char **>(xrealloc(run.argbuf, size));
  }
  run.argbuf_length = length;
}

void store_arg(spec_run &run, const char *arg, int delete_always, int delete_failure) {
  if (run.argbuf_index + 1 >= run.argbuf_length) grow_args(run);
  run.argbuf[run.argbuf_index++] = arg;
  run.argbuf[run.argbuf_index] = nullptr;
  if (delete_always || delete_failure) record_temp_file(arg, delete_always, delete_failure);
}

void append_to_arg(spec_run &run, const char *text, long n) {
  obstack_append(&run.arg_text, text, n);
  run.arg_going = 1;
}

// Ends the pending argument (kept out of line: most calls find none).
[[gnu::noinline]] static void finish_going_arg(spec_run &run) {
  obstack_append_byte(&run.arg_text, '\0');
  const char *string = obstack_finish_object(&run.arg_text);
  if (run.this_is_library_file) string = find_file(run.search, string);
  store_arg(run, string, run.delete_this_arg, run.this_is_output_file);
  // During the link spec the input number is n_infiles: no slot of its own.
  // The link step reads the name after this interpretation's texts are gone.
  if (run.this_is_output_file && run.outfiles &&
      run.input.number < run.cl.n_infiles + lang_specific_extra_outfiles) {
    struct obstack &kept = run.context.kept_names.get();
    obstack_append0(&kept, string, static_cast<long>(strlen(string)));
    run.outfiles[run.input.number] = obstack_finish_object(&kept);
  }
  run.arg_going = 0;
}

// Ends the pending argument, if one has been started.
static inline void end_going_arg(spec_run &run) {
  if (run.arg_going) finish_going_arg(run);
}

static void clear_marks(spec_run &run) {
  run.arg_going = 0;
  run.delete_this_arg = 0;
  run.this_is_output_file = 0;
  run.this_is_library_file = 0;
}

void emit_arg(spec_run &run, const char *text) {
  do_spec_1(run, text, 1, nullptr);
  spec_blank(run);
}

// Drops text left in the arena by an argument that was never ended.
static void discard_pending_arg(spec_run &run) {
  run.arg_text.next_free = run.arg_text.object_base;
  run.arg_going = 0;
}

std::string take_pending_arg(spec_run &run) {
  std::string text(run.arg_text.object_base, run.arg_text.next_free);
  discard_pending_arg(run);
  return text;
}

// The newline rule: returns non-zero when the command failed.
static int end_command(spec_run &run) {
  end_going_arg(run);
  if (run.argbuf_index > 0 && is_pipe_word(run.argbuf[run.argbuf_index - 1])) {
    const command_line &cl = run.cl;
    int i;
    for (i = 0; i < cl.n_switches; i++)
      if (!strcmp(cl.switches[i].part1, "pipe")) break;
    if (i < cl.n_switches) {
      run.input_from_pipe = 1;
      cl.switches[i].validated = 1;
      return 0;
    }
    run.argbuf[--run.argbuf_index] = nullptr;
  }
  if (run.argbuf_index > 0) {
    int value = execute(run);
    if (value) return value;
  }
  clear_args(run);
  clear_marks(run);
  run.input_from_pipe = 0;
  return 0;
}

// Interprets the value of a built-in named spec.
static int interpret_named(spec_run &run, const char *text) {
  return text ? do_spec_1(run, text, 0, nullptr) : 0;
}

// The value of the named spec a named-spec escape letter inserts.
static const char *named_spec_text(const named_spec_table &t, char c) {
  switch (c) {
  case '1':
    return builtin_spec_value(t, tarn1_spec_id);
  case '2':
    return builtin_spec_value(t, tarn1plus_spec_id);
  case 'a':
    return builtin_spec_value(t, asm_spec_id);
  case 'A':
    return builtin_spec_value(t, asm_final_spec_id);
  case 'c':
    return builtin_spec_value(t, signed_char_spec_id);
  case 'C':
    return builtin_spec_value(t, cpp_spec_id);
  case 'E':
    return builtin_spec_value(t, endfile_spec_id);
  case 'l':
    return builtin_spec_value(t, link_spec_id);
  case 'L':
    return builtin_spec_value(t, lib_spec_id);
  case 'G':
    return builtin_spec_value(t, libvek_spec_id);
  case 'S':
    return builtin_spec_value(t, startfile_spec_id);
  default:
    return nullptr;
  }
}

// Calls fn for the suffix of every temporary-name step of `text` and of the
// named specs it calls, whatever its conditions choose; each text once.
static void collect_temp_suffixes(named_spec_table &named_specs, const char *text, int depth,
                                  std::unordered_set<const char *> &seen,
                                  const temp_suffix_fn &fn) {
  // Too deep for the count or the stack: the walk itself reports it.
  if (!text || depth > max_spec_depth || sys::stack_nearly_full() || !seen.insert(text).second)
    return;
  const spec_program pr = find_parsed_spec(text);
  for (const spec_step *s = pr.steps + pr.first_step, *last = s + pr.n_steps; s < last; s++) {
    if (s->kind == step_kind::temp_name) {
      fn(step_operand(pr.pool, *s), step_operand_length(*s));
    } else if (s->kind == step_kind::named) {
      collect_temp_suffixes(named_specs, named_spec_text(named_specs, s->letter), depth + 1, seen,
                            fn);
    } else if (s->kind == step_kind::call) {
      int spec = find_named_spec(named_specs, step_operand(pr.pool, *s), step_operand_length(*s));
      if (spec >= 0)
        collect_temp_suffixes(named_specs, named_spec_value(named_specs, spec), depth + 1, seen,
                              fn);
    }
  }
}

void for_each_temp_suffix(spec_context &context, const char *const *texts, int n,
                          const temp_suffix_fn &fn) {
  try {
    std::unordered_set<const char *> seen;
    for (int i = 0; i < n; i++)
      collect_temp_suffixes(context.named_specs, texts[i], 0, seen, fn);
  } catch (const spec_stack_full &) {
    // A text too deep to parse here: its walk reports it.
  }
}

namespace {
// What collect_base_suffixes finds: whether a text uses %T, and the
// suffixes written right after a base name or a named spec.
struct base_suffixes {
  bool work_dir = false;
  std::vector<std::string> suffixes;
};
} // namespace

static void collect_base_suffixes(named_spec_table &named_specs, const char *text, int depth,
                                  std::unordered_set<const char *> &seen, base_suffixes &out) {
  if (!text || depth > max_spec_depth || sys::stack_nearly_full() || !seen.insert(text).second)
    return;
  const spec_program pr = find_parsed_spec(text);
  step_kind before = step_kind::blank;
  for (const spec_step *s = pr.steps + pr.first_step, *last = s + pr.n_steps; s < last; s++) {
    const char *operand = step_operand(pr.pool, *s);
    if (s->kind == step_kind::work_dir) {
      out.work_dir = true;
    } else if (s->kind == step_kind::text && operand[0] == '.' &&
               (before == step_kind::basename || before == step_kind::call)) {
      int n = 1;
      while (n < step_operand_length(*s) && (operand[n] == '.' || is_alpha(operand[n])))
        n++;
      out.suffixes.emplace_back(operand, n);
    } else if (s->kind == step_kind::named) {
      collect_base_suffixes(named_specs, named_spec_text(named_specs, s->letter), depth + 1, seen,
                            out);
    } else if (s->kind == step_kind::call) {
      int spec = find_named_spec(named_specs, operand, step_operand_length(*s));
      if (spec >= 0)
        collect_base_suffixes(named_specs, named_spec_value(named_specs, spec), depth + 1, seen,
                              out);
    }
    before = s->kind;
  }
}

void for_each_work_dir_suffix(spec_context &context, const char *const *texts, int n,
                              const temp_suffix_fn &fn) {
  base_suffixes found;
  try {
    std::unordered_set<const char *> seen;
    for (int i = 0; i < n; i++)
      collect_base_suffixes(context.named_specs, texts[i], 0, seen, found);
  } catch (const spec_stack_full &) {
    return; // as for_each_temp_suffix: the walk reports it
  }
  if (found.work_dir)
    for (const std::string &suffix : found.suffixes)
      fn(suffix.data(), static_cast<int>(suffix.size()));
}

// %o: every input's output file, ahead of any argument being built.
static void store_outfiles(spec_run &run) {
  if (run.outfiles)
    for (int i = 0; i < run.cl.n_infiles + lang_specific_extra_outfiles; i++)
      if (run.outfiles[i]) store_arg(run, run.outfiles[i], 0, 0);
}

// %X, %Y, %Z: each option as an argument of its own (for %X, those %x
// added follow the command line's).
static void emit_options(spec_run &run, char c) {
  const std::vector<const char *> &list = c == 'X'   ? run.cl.linker_options
                                          : c == 'Y' ? run.cl.assembler_options
                                                     : run.cl.preprocessor_options;
  for (const char *option : list)
    emit_arg(run, option);
  if (c == 'X')
    for (const std::string &option : run.context.once_linker_options)
      emit_arg(run, option.c_str());
}

static void set_mark(spec_run &run, char c) {
  if (c == 'd')
    run.delete_this_arg = 2;
  else if (c == 'w')
    run.this_is_output_file = 1;
  else
    run.this_is_library_file = 1;
}

static void append_basename(spec_run &run) {
  const input_names &in = run.input;
  append_to_arg(run, in.basename ? in.basename : "", in.basename ? in.basename_length : 0);
}

static void append_filename(spec_run &run) {
  const input_names &in = run.input;
  append_to_arg(run, in.filename ? in.filename : "", in.filename ? in.filename_length : 0);
}

static void soft_match_arg(spec_run &run, const char *soft_matched_part) {
  if (soft_matched_part) do_spec_1(run, soft_matched_part, 1, nullptr);
  spec_blank(run);
}

// The escapes without operands: the interpretation's value, non-zero when
// it failed.
static int do_simple_escape(spec_run &run, step_kind kind, char letter,
                            const char *soft_matched_part) {
  switch (kind) {
  case step_kind::basename:
    append_basename(run);
    break;
  case step_kind::filename:
    append_filename(run);
    break;
  case step_kind::mark:
    set_mark(run, letter);
    break;
  case step_kind::outfiles:
    store_outfiles(run);
    break;
  case step_kind::options:
    emit_options(run, letter);
    break;
  case step_kind::named:
    return interpret_named(run, named_spec_text(run.context.named_specs, letter));
  case step_kind::predefs:
    return do_predefines(run, letter == 'P');
  case step_kind::lib_dirs:
    do_library_dirs(run);
    break;
  case step_kind::includes:
    do_include_options(run);
    break;
  case step_kind::soft:
    soft_match_arg(run, soft_matched_part);
    break;
  case step_kind::pipe_dash:
    if (run.input_from_pipe) spec_plain(run, "-", 1);
    break;
  case step_kind::work_dir:
    do_work_dir_escape(run);
    break;
  case step_kind::own_move:
    run.own_move = 1;
    break;
  default:
    break;
  }
  return 0;
}

void throw_spec_stack_full() {
  throw spec_stack_full{};
}

namespace {
struct depth_guard {
  spec_run &run;
  explicit depth_guard(spec_run &r) : run(r) {
    if (++run.depth > max_spec_depth) {
      run.depth = 0;
      fatal("spec strings nested more than %d levels deep", max_spec_depth);
    }
    if (++run.expansions > max_spec_expansions) {
      run.expansions = 0;
      fatal("spec strings expanded more than %ld times", max_spec_expansions);
    }
  }
  ~depth_guard() {
    if (run.depth > 0) --run.depth;
  }
  depth_guard(const depth_guard &) = delete;
  depth_guard &operator=(const depth_guard &) = delete;
};
} // namespace

// The steps [first, first + n) of a parsed text, at the caller's nesting
// level.
static int run_steps(spec_run &run, const spec_program &pr, int first, int n,
                     const char *soft_matched_part) {
  int value;
  for (const spec_step *s = pr.steps + first, *last = s + n; s < last; s++) {
    switch (s->kind) {
    case step_kind::text:
      append_to_arg(run, step_operand(pr.pool, *s), step_operand_length(*s));
      break;
    case step_kind::blank:
      end_going_arg(run);
      clear_marks(run);
      break;
    case step_kind::newline:
      value = end_command(run);
      if (value) return value;
      break;
    case step_kind::temp_name:
      do_temp_name_escape(run, s->letter, step_operand(pr.pool, *s), step_operand_length(*s),
                          s->flag);
      break;
    case step_kind::version:
      do_version_escape(run, s->letter);
      break;
    case step_kind::call:
      value =
          do_named_spec(run, step_operand(pr.pool, *s), step_operand_length(*s), s->letter == '[');
      if (value) return value;
      break;
    case step_kind::once:
      if (!do_once_linker_option(run, step_operand(pr.pool, *s), step_operand_length(*s))) return 0;
      break;
    case step_kind::lookup:
      value = do_lookup_escape(run, s->letter, step_operand(pr.pool, *s), step_operand_length(*s),
                               step_rest(pr.pool, *s));
      if (value) return value;
      break;
    case step_kind::group:
      if (run_group(run, pr, pr.groups[s->a]) < 0) return -1;
      s += pr.groups[s->a].n_steps; // past the body
      break;
    case step_kind::group_w: {
      int cur_index = run.argbuf_index;
      const spec_group &g = pr.groups[s->a];
      s += g.n_steps;
      if (run_group(run, pr, g) < 0) return -1;
      // The last argument the group produced is deleted if this input fails.
      if (run.argbuf_index > cur_index) record_temp_file(run.argbuf[run.argbuf_index - 1], 0, 1);
      break;
    }
    case step_kind::error:
      error("%s", step_operand(pr.pool, *s));
      return -1;
    case step_kind::invalid:
      fatal("Invalid specification!  Bug in cc.");
    case step_kind::internal:
      VEK_ABORT("do_spec_1");
    case step_kind::too_deep:
      fatal("spec strings nested more than %d levels deep", max_spec_depth);
    default:
      value = do_simple_escape(run, s->kind, s->letter, soft_matched_part);
      if (value) return value;
      break;
    }
  }
  return 0;
}

int run_body(spec_run &run, const spec_program &pr, const spec_group &g,
             const char *soft_matched_part) {
  depth_guard guard(run);
  // The two ways down a level (a group's body, a nested text) check the
  // stack; the leaves (spec_blank, spec_plain) go no deeper than a step.
  check_spec_stack();
  return run_steps(run, pr, g.first_step, g.n_steps, soft_matched_part);
}

void spec_blank(spec_run &run) {
  depth_guard guard(run);
  end_going_arg(run);
  clear_marks(run);
}

void spec_plain(spec_run &run, const char *text, long n) {
  depth_guard guard(run);
  append_to_arg(run, text, n);
}

int do_spec_1(spec_run &run, const char *spec, int inswitch, const char *soft_matched_part) {
  depth_guard guard(run);
  check_spec_stack();
  if (inswitch) {
    // Verbatim text: every character is ordinary.
    if (*spec) append_to_arg(run, spec, strlen(spec));
    return 0;
  }
  if (!*spec) return 0;
  const spec_program pr = find_parsed_spec(spec);
  return run_steps(run, pr, pr.first_step, pr.n_steps, soft_matched_part);
}

int do_spec(const char *spec, spec_run &run) {
  if (run.depth == 0) trim_spec_cache(false);
  run.expansions = 0;
  clear_args(run);
  clear_marks(run);
  run.input_from_pipe = 0;
  discard_pending_arg(run);

  int value;
  try {
    value = do_spec_1(run, spec, 0, nullptr);
  } catch (const spec_stack_full &) {
    fatal("spec strings nested too deeply for the stack of %lu KiB (ulimit -s)",
          static_cast<unsigned long>(sys::stack_limit() / 1024));
  }
  if (value == 0) {
    if (run.argbuf_index > 0 && is_pipe_word(run.argbuf[run.argbuf_index - 1]))
      run.argbuf[--run.argbuf_index] = nullptr;
    if (run.argbuf_index > 0) value = execute(run);
  }
  // An argument still pending at the end belongs to no command.
  discard_pending_arg(run);
  return value;
}

int do_spec(const spec_env &env, const char *spec) {
  spec_run run(env);
  return do_spec(spec, run);
}

} // namespace vek
