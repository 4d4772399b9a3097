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
  do_spec_1(" ", 0, nullptr);
}

// Drops text left in the arena by an argument that was never ended.
static void discard_pending_arg() {
  obstack.next_free = obstack.object_base;
  arg_going = 0;
}

// The newline rule: returns non-zero when the command failed.
static int end_command(bool *joined) {
  end_going_arg();
  arg_going = 0;
  *joined = false;
  if (argbuf_index > 0 && !strcmp(argbuf[argbuf_index - 1], "|")) {
    int i;
    for (i = 0; i < n_switches; i++)
      if (!strcmp(switches[i].part1, "pipe")) break;
    if (i < n_switches) {
      input_from_pipe = 1;
      switches[i].validated = 1;
      *joined = true;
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

int do_spec_1(const char *spec, int inswitch, const char *soft_matched_part) {
  return do_spec_span(spec, spec + strlen(spec), inswitch, soft_matched_part);
}

int do_spec_span(const char *spec, const char *end, int inswitch, const char *soft_matched_part) {
  depth_guard guard;
  const char *p = spec;
  int value;

  if (inswitch) {
    // Verbatim text: every character is ordinary.
    if (p < end) append_to_arg(p, end - p);
    return 0;
  }

  while (p < end && *p) {
    char c = *p++;
    switch (c) {
    case '\n': {
      bool joined;
      value = end_command(&joined);
      if (value) return value;
      break;
    }
    case ' ':
    case '\t':
      end_going_arg();
      clear_marks();
      break;
    case '|':
      end_going_arg();
      clear_marks();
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
      switch (c) {
      case '%':
        append_to_arg("%", 1);
        break;
      case 'b':
        append_to_arg(input_basename ? input_basename : "", input_basename ? basename_length : 0);
        break;
      case 'i':
        append_to_arg(input_filename ? input_filename : "",
                      input_filename ? input_filename_length : 0);
        break;
      case 'O':
        append_to_arg(".o", 2);
        break;
      case 'd':
        delete_this_arg = 2;
        break;
      case 'w':
        this_is_output_file = 1;
        break;
      case 's':
        this_is_library_file = 1;
        break;
      case 'g':
      case 'u':
      case 'U':
        p = do_temp_name_escape(p, end, c);
        break;
      case 'o':
        if (outfiles)
          for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; i++)
            if (outfiles[i]) store_arg(outfiles[i], 0, 0);
        break;
      case 'X':
        for (int i = 0; i < n_linker_options; i++)
          emit_arg(linker_options[i]);
        break;
      case 'Y':
        for (int i = 0; i < n_assembler_options; i++)
          emit_arg(assembler_options[i]);
        break;
      case 'Z':
        for (int i = 0; i < n_preprocessor_options; i++)
          emit_arg(preprocessor_options[i]);
        break;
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
      case 'S': {
        const char *text = nullptr;
        switch (c) {
        case '1':
          text = tarn1_spec;
          break;
        case '2':
          text = tarn1plus_spec;
          break;
        case 'a':
          text = asm_spec;
          break;
        case 'A':
          text = asm_final_spec;
          break;
        case 'c':
          text = signed_char_spec;
          break;
        case 'C':
          text = cpp_spec;
          break;
        case 'E':
          text = endfile_spec;
          break;
        case 'l':
          text = link_spec;
          break;
        case 'L':
          text = lib_spec;
          break;
        case 'G':
          text = libvek_spec;
          break;
        case 'S':
          text = startfile_spec;
          break;
        }
        value = interpret_named(text);
        if (value) return value;
        break;
      }
      case 'p':
      case 'P':
        value = do_predefines(c == 'P');
        if (value) return value;
        break;
      case 'D':
        do_library_dirs();
        break;
      case 'I':
        do_include_options();
        break;
      case 'v':
        p = do_version_escape(p, end);
        break;
      case '(':
      case '[':
        p = do_named_spec(p, end, c == '[', &value);
        if (value) return value;
        break;
      case 'x':
        p = do_once_linker_option(p, end);
        if (!p) return 0;
        break;
      case '{':
        p = handle_braces(p, end);
        if (!p) return -1;
        break;
      case 'W': {
        if (p >= end || *p != '{') VEK_ABORT("do_spec_1");
        int cur_index = argbuf_index;
        p = handle_braces(p + 1, end);
        if (!p) return -1;
        // The last argument the group produced is deleted if this input fails.
        if (argbuf_index > cur_index) record_temp_file(argbuf[argbuf_index - 1], 0, 1);
        break;
      }
      case '*':
        if (soft_matched_part) do_spec_1(soft_matched_part, 1, nullptr);
        do_spec_1(" ", 0, nullptr);
        break;
      case '|':
        if (input_from_pipe) do_spec_1("-", 0, nullptr);
        break;
      case 'e': {
        const char *q = p;
        while (q < end && *q && *q != '\n')
          q++;
        char *text = save_string(p, q - p);
        error("%s", text);
        free(text);
        return -1;
      }
      default:
        VEK_ABORT("do_spec_1");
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

int do_spec(const char *spec) {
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
