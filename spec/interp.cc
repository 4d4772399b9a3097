// The spec interpreter: walks a spec string once, splits plain text into
// arguments, runs each command at its newline and expands the escapes.
// Every nesting level shares the one global interpretation state.
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "exec/exec.h"
#include "search/search.h"
#include "spec/spec.h"

namespace vek {

// The command being built: argbuf_index arguments and a closing null, within argbuf_length
// allocated slots. The array is reused from one command to the next.
const char **argbuf;
int argbuf_index;
int argbuf_length;

// Non-zero while the obstack holds an unfinished argument, which may be empty.
int arg_going;
// This mark and the next two describe the pending argument. They are read when it ends, so they
// may be set before or after its text.
int delete_this_arg;
int this_is_output_file;
int this_is_library_file;
// Set while the command being built reads from the one before it; "%|" then gives "-".
int input_from_pipe;

// spec_depth counts the levels now open, while spec_expansions only grows during a do_spec call.
static int spec_depth;
static long spec_expansions;

void clear_args() {
  argbuf_index = 0;
  if (argbuf) argbuf[0] = nullptr;
}

void store_arg(const char *arg, int delete_always, int delete_failure) {
  // Keeps room for the closing null: with 10 slots, the tenth argument already doubles the array
  // to 20.
  if (argbuf_index + 1 >= argbuf_length) {
    argbuf_length = argbuf_length > 0 ? argbuf_length * 2 : 10;
    argbuf = static_cast<const char **>(xrealloc(argbuf, argbuf_length * sizeof(char *)));
  }
  argbuf[argbuf_index++] = arg;
  argbuf[argbuf_index] = nullptr;
  if (delete_always || delete_failure) record_temp_file(arg, delete_always, delete_failure);
}

// Starts an argument even when n is 0, which is how an empty argument can arise.
void append_to_arg(const char *text, long n) {
  obstack_append(&obstack, text, n);
  arg_going = 1;
}

// Ends the pending argument, if one has been started.
static void end_going_arg() {
  if (!arg_going) return;
  // Finishing the object fixes the string in the arena, and the next argument starts a new one.
  obstack_append_byte(&obstack, '\0');
  const char *string = obstack_finish_object(&obstack);
  // The look-up comes before storing, so the command gets the full name when the file is found and
  // the plain name otherwise.
  if (this_is_library_file) string = find_file(string);
  store_arg(string, delete_this_arg, this_is_output_file);
  // During the link spec input_file_number is n_infiles: no slot of its own.
  if (this_is_output_file && outfiles &&
      input_file_number < n_infiles + lang_specific_extra_outfiles)
    outfiles[input_file_number] = string;
  // The marks are left set here; the callers clear them afterwards.
  arg_going = 0;
}

static void clear_marks() {
  arg_going = 0;
  delete_this_arg = 0;
  this_is_output_file = 0;
  this_is_library_file = 0;
}

// Text already pending becomes the front of this argument, since nothing ends it first.
void emit_arg(const char *text) {
  do_spec_1(text, 1, nullptr);
  do_spec_1(" ", 0, nullptr);
}

// Drops text left in the arena by an argument that was never ended.
static void discard_pending_arg() {
  // Moves back only to the start of the unfinished object; arguments already finished stay intact.
  obstack.next_free = obstack.object_base;
  arg_going = 0;
}

// The newline rule: returns non-zero when the command failed.
static int end_command() {
  // Must come first, or a '|' at the end of the line would still be pending and the test below
  // would miss it.
  end_going_arg();
  if (argbuf_index > 0 && !strcmp(argbuf[argbuf_index - 1], "|")) {
    int i;
    for (i = 0; i < n_switches; i++)
      if (!strcmp(switches[i].part1, "pipe")) break;
    if (i < n_switches) {
      // With -pipe the command is not run yet: the "|" stays in argbuf and the next line's
      // arguments are added after it, so that one execute call gets the whole pipeline.
      input_from_pipe = 1;
      switches[i].validated = 1;
      return 0;
    }
    // Without -pipe the "|" is dropped and this command runs on its own.
    argbuf[--argbuf_index] = nullptr;
  }
  // A line that produced no arguments runs nothing.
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
  // A named spec that is null counts as empty and succeeds.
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

// Adds no text. "%d" leads to deletion in any case, "%w" to deletion on failure and to an entry in
// outfiles, and "%s" to a library search.
static void set_mark(char c) {
  if (c == 'd')
    delete_this_arg = 2;
  else if (c == 'w')
    this_is_output_file = 1;
  else
    this_is_library_file = 1;
}

static void append_basename() {
  // With no input the text is empty, yet an argument is still started.
  append_to_arg(input_basename ? input_basename : "", input_basename ? basename_length : 0);
}

static void append_filename() {
  append_to_arg(input_filename ? input_filename : "", input_filename ? input_filename_length : 0);
}

// "%*" also ends the argument: for "-x%*" with "bar" the result is "-xbar", and text after it
// starts a new one. Without a matched part it only ends what is pending.
static void soft_match_arg(const char *soft_matched_part) {
  if (soft_matched_part) do_spec_1(soft_matched_part, 1, nullptr);
  do_spec_1(" ", 0, nullptr);
}

// Sorts escapes by how they are handled, so that walked and parsed specs agree. Letters not
// listed, 'e' among them, become walk, which walk_chars accepts only for 'e'.
spec_op_kind escape_op_kind(char letter) {
  switch (letter) {
  case '%':
  case 'O':
    return spec_op_kind::text;
  case 'b':
    return spec_op_kind::basename;
  case 'i':
    return spec_op_kind::filename;
  case 'd':
  case 'w':
  case 's':
    return spec_op_kind::mark;
  case 'g':
  case 'u':
  case 'U':
    return spec_op_kind::temp_name;
  case 'o':
    return spec_op_kind::outfiles;
  case 'X':
  case 'Y':
  case 'Z':
    return spec_op_kind::options;
  case '1':
  case '2':
  case 'a':
  case 'A':
  case 'c':
  case 'C':
  case 'E':
  case 'l':
  case 'L':
  case 'G':
  case 'S':
    return spec_op_kind::named;
  case 'p':
  case 'P':
    return spec_op_kind::predefs;
  case 'D':
    return spec_op_kind::lib_dirs;
  case 'I':
    return spec_op_kind::includes;
  case 'v':
    return spec_op_kind::version;
  case '(':
  case '[':
    return spec_op_kind::call;
  case 'x':
    return spec_op_kind::once;
  case '{':
    return spec_op_kind::group;
  case 'W':
    return spec_op_kind::group_w;
  case '*':
    return spec_op_kind::soft;
  case '|':
    return spec_op_kind::pipe_dash;
  case 'T':
    return spec_op_kind::work_dir;
  case 'F':
  case 'K':
  case 'N':
  case 'V':
  case 'R':
  case 'Q':
    return spec_op_kind::lookup;
  default:
    return spec_op_kind::walk;
  }
}

// The escapes that read nothing after their letter, for both walks: the
// interpretation's value, non-zero when it failed.
static int do_simple_escape(spec_op_kind kind, char letter, const char *soft_matched_part) {
  switch (kind) {
  case spec_op_kind::basename:
    append_basename();
    break;
  case spec_op_kind::filename:
    append_filename();
    break;
  case spec_op_kind::mark:
    set_mark(letter);
    break;
  case spec_op_kind::outfiles:
    store_outfiles();
    break;
  case spec_op_kind::options:
    emit_options(letter);
    break;
  case spec_op_kind::named:
    // The named text can run commands of its own, so its failure has to be passed on.
    return interpret_named(named_spec_text(letter));
  case spec_op_kind::predefs:
    return do_predefines(letter == 'P');
  case spec_op_kind::lib_dirs:
    do_library_dirs();
    break;
  case spec_op_kind::includes:
    do_include_options();
    break;
  case spec_op_kind::soft:
    soft_match_arg(soft_matched_part);
    break;
  case spec_op_kind::pipe_dash:
    if (input_from_pipe) do_spec_1("-", 0, nullptr);
    break;
  case spec_op_kind::work_dir:
    do_work_dir_escape();
    break;
  default:
    break;
  }
  return 0;
}

static int walk_chars(const char *p, const char *end, const char *soft_matched_part);

namespace {
// Held for the length of one interpretation. The depth limit stops a spec that calls itself; the
// expansion limit stops wide growth at a small depth, as when ten nested specs each use the next
// one twice and reach 1024 expansions.
struct depth_guard {
  depth_guard() {
    if (++spec_depth > max_spec_depth) {
      // Cleared before the error. Should fatal unwind, the outer guards find 0 and their
      // destructors leave it there.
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

// Returns 0 on success. With inswitch set the text is taken verbatim. The result goes into the
// shared argument state and the last argument stays pending, so callers build one from several
// pieces and end it with " ".
int do_spec_1(const char *spec, int inswitch, const char *soft_matched_part) {
  // A character or two (" " ends an argument) is walked at once.
  if (!inswitch && spec_walk_cache && spec[0] && spec[1])
    if (cached_spec *cs = find_cached_spec(spec))
      return do_cached_spec(*cs, spec, soft_matched_part);
  return do_spec_span(spec, spec + strlen(spec), inswitch, soft_matched_part);
}

int do_spec_span(const char *spec, const char *end, int inswitch, const char *soft_matched_part) {
  // Stands before the inswitch test, so verbatim text counts toward the limits too.
  depth_guard guard;
  if (inswitch) {
    // Verbatim text: every character is ordinary.
    if (spec < end) append_to_arg(spec, end - spec);
    return 0;
  }
  spec_cache_stats.walks++;
  return walk_chars(spec, end, soft_matched_part);
}

// The character loop over [p, end), at the caller's nesting level.
static int walk_chars(const char *p, const char *end, const char *soft_matched_part) {
  int value;
  while (p < end && *p) {
    char c = *p++;
    switch (c) {
    case '\n':
      value = end_command();
      // A failed command abandons the rest of the text.
      if (value) return value;
      break;
    case ' ':
    case '\t':
      // Has to run before clear_marks, because it reads the marks of the argument it ends.
      end_going_arg();
      clear_marks();
      break;
    case '|':
      end_going_arg();
      clear_marks();
      // Starts a new argument and leaves it pending. It counts as a pipe sign only if a blank or
      // newline follows, since other text would join it.
      append_to_arg("|", 1);
      break;
    case '\\':
      // The next character is taken literally; a final backslash is itself.
      if (p < end && *p)
        append_to_arg(p++, 1);
      else
        append_to_arg("\\", 1);
      break;
    case '%': {
      if (p >= end || !*p) fatal("Invalid specification!  Bug in cc.");
      c = *p++;
      const spec_op_kind kind = escape_op_kind(c);
      switch (kind) {
      case spec_op_kind::text:
        if (c == '%')
          append_to_arg("%", 1);
        else
          append_to_arg(".o", 2);
        break;
      case spec_op_kind::temp_name:
        // The escape helpers return the position after what they consumed, and the walk goes on
        // from there.
        p = do_temp_name_escape(p, end, c);
        break;
      case spec_op_kind::version:
        p = do_version_escape(p, end);
        break;
      case spec_op_kind::call:
        p = do_named_spec(p, end, c == '[', &value);
        // Failure is reported through value, apart from the returned position.
        if (value) return value;
        break;
      case spec_op_kind::once:
        p = do_once_linker_option(p, end);
        // Here null means success with the rest of this text skipped, unlike a null from
        // handle_braces.
        if (!p) return 0;
        break;
      case spec_op_kind::lookup:
        p = do_lookup_escape(p, end, c, &value);
        if (value) return value;
        break;
      case spec_op_kind::group:
        p = handle_braces(p, end);
        if (!p) return -1;
        break;
      case spec_op_kind::group_w: {
        if (p >= end || *p != '{') VEK_ABORT("do_spec_1");
        // Only finished arguments are counted; one still pending when the group ends is not in
        // argbuf yet.
        int cur_index = argbuf_index;
        p = handle_braces(p + 1, end);
        if (!p) return -1;
        // The last argument the group produced is deleted if this input fails.
        if (argbuf_index > cur_index) record_temp_file(argbuf[argbuf_index - 1], 0, 1);
        break;
      }
      case spec_op_kind::walk: {
        if (c != 'e') VEK_ABORT("do_spec_1");
        const char *q = p;
        // The message runs to the end of the line or of the span. It is copied because no NUL need
        // follow it there.
        while (q < end && *q && *q != '\n')
          q++;
        char *text = save_string(p, q - p);
        error("%s", text);
        free(text);
        return -1;
      }
      default:
        value = do_simple_escape(kind, c, soft_matched_part);
        if (value) return value;
        break;
      }
      break;
    }
    default:
      append_to_arg(p - 1, 1);
      break;
    }
  }
  return 0;
}

// The parsed steps of a span of `base`, whose entry is `cs`. Where an
// escape ends elsewhere than the parse expected, or the parse left the rest
// to it, the character loop carries on from there.
static int run_span(cached_spec &cs, const char *base, const spec_span &span,
                    const char *soft_matched_part) {
  const char *end = base + span.end;
  int value;
  // By index, and a copy: a body parsed on the way adds to cs.ops.
  for (int i = span.first_op, last = span.first_op + span.n_ops; i < last; i++) {
    // For text, a and b are an offset into the pool and a length. For the escapes that read an
    // operand, they are offsets in base where it starts and should end. For groups, a is an index.
    const spec_op op = cs.ops[i];
    switch (op.kind) {
    case spec_op_kind::text:
      append_to_arg(cs.pool.data() + op.a, op.b);
      break;
    case spec_op_kind::blank:
      end_going_arg();
      clear_marks();
      break;
    case spec_op_kind::newline:
      value = end_command();
      if (value) return value;
      break;
    case spec_op_kind::temp_name: {
      const char *q = do_temp_name_escape(base + op.a, end, op.letter);
      if (q != base + op.b) {
        // Under -save-temps the suffix is plain text ("%O" among it).
        if (!save_temps_flag || q > base + op.b) return walk_chars(q, end, soft_matched_part);
        // The escape stopped short of the parsed end, so only the gap is walked and the remaining
        // steps still line up.
        walk_chars(q, base + op.b, soft_matched_part);
      }
      break;
    }
    case spec_op_kind::version: {
      const char *q = do_version_escape(base + op.a, end);
      if (q != base + op.b) return walk_chars(q, end, soft_matched_part);
      break;
    }
    case spec_op_kind::call: {
      const char *q = do_named_spec(base + op.a, end, op.letter == '[', &value);
      if (value) return value;
      if (q != base + op.b) return walk_chars(q, end, soft_matched_part);
      break;
    }
    case spec_op_kind::once: {
      const char *q = do_once_linker_option(base + op.a, end);
      if (!q) return 0;
      if (q != base + op.b) return walk_chars(q, end, soft_matched_part);
      break;
    }
    case spec_op_kind::lookup: {
      const char *q = do_lookup_escape(base + op.a, end, op.letter, &value);
      if (value) return value;
      if (q != base + op.b) return walk_chars(q, end, soft_matched_part);
      break;
    }
    case spec_op_kind::group:
      if (!cached_braces(cs, base, (*cs.groups)[op.a])) return -1;
      break;
    case spec_op_kind::group_w: {
      int cur_index = argbuf_index;
      if (!cached_braces(cs, base, (*cs.groups)[op.a])) return -1;
      if (argbuf_index > cur_index) record_temp_file(argbuf[argbuf_index - 1], 0, 1);
      break;
    }
    case spec_op_kind::walk:
      // The parse stopped at op.a, so the character loop takes the whole remainder.
      return walk_chars(base + op.a, end, soft_matched_part);
    default:
      value = do_simple_escape(op.kind, op.letter, soft_matched_part);
      if (value) return value;
      break;
    }
  }
  return 0;
}

// Opens one level, just as do_spec_span does; the walks that run_span falls back to open none of
// their own.
int do_cached_spec(cached_spec &cs, const char *text, const char *soft_matched_part) {
  depth_guard guard;
  return run_span(cs, text, cs.root, soft_matched_part);
}

int do_cached_body(cached_spec &cs, const char *base, spec_group &g, const char *soft) {
  depth_guard guard;
  // A body is parsed when it first runs, and later runs reuse the steps.
  if (!g.body_span.parsed) parse_spec_span(cs, g.body_span);
  return run_span(cs, base, g.body_span, soft);
}

// Interprets a whole spec and runs its commands, starting from a clean argument state so that
// nothing left by a failed spec leaks in. Returns 0 or the first failure.
int do_spec(const char *spec) {
  // Only at the outermost level, since an interpretation in progress still holds references to
  // cache entries.
  if (spec_depth == 0) trim_spec_cache(false);
  // The expansion limit applies to each call separately.
  spec_expansions = 0;
  clear_args();
  clear_marks();
  input_from_pipe = 0;
  discard_pending_arg();

  int value = do_spec_1(spec, 0, nullptr);
  if (value == 0) {
    // A "|" with no command after it is dropped instead of being passed to execute.
    if (argbuf_index > 0 && !strcmp(argbuf[argbuf_index - 1], "|"))
      argbuf[--argbuf_index] = nullptr;
    // The last command may lack its newline, but its final argument counts only if a blank ended
    // it.
    if (argbuf_index > 0) value = execute();
  }
  // An argument still pending at the end belongs to no command.
  discard_pending_arg();
  return value;
}

} // namespace vek
