// The specs-file reader: the blocks and directives through which a specs
// file replaces, extends and renames the named specs, adds compilers-table
// entries and sets the link command.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdline/cmdline.h"
#include "lang/internal.h"
#include "search/search.h"
#include "support/platform.h"

namespace vek {

// Deepest chain of %include files read at once.
static const int max_include_depth = 64;

// A specs file at `depth` in a chain of %include files (0: not included).
static void read_specs_at(spec_context &context, search_state &search, const char *filename,
                          int main_p, int depth);

const char *skip_whitespace(const char *p) {
  for (;;) {
    // An empty line is a delimiter, not white space.
    if (p[0] == '\n' && p[1] == '\n' && p[2] == '\n') return p + 1;
    if (*p == '\n' || *p == ' ' || *p == '\t') {
      p++;
    } else if (*p == '#') {
      while (*p && *p != '\n')
        p++;
      if (*p) p++;
    } else {
      return p;
    }
  }
}

// Reads the whole file; carriage returns before newlines are dropped, as a
// DOS host reading in text mode would, so specs files travel between hosts.
static char *load_specs(const char *filename) {
  size_t size;
  bool not_regular = false;
  char *buffer = sys::read_regular_file(filename, &size, &not_regular);
  if (!buffer && not_regular) fatal("specs file `%s' is not a regular file", filename);
  if (!buffer) pfatal_with_name(filename);
  note_file_read("specs file", filename);
  // The text ends at its first NUL: one inside would silently drop the rest.
  if (const void *nul = memchr(buffer, '\0', size))
    fatal("%s: specs file contains a NUL byte at offset %ld", filename,
          (long)(static_cast<const char *>(nul) - buffer));
  char *out = buffer;
  for (size_t i = 0; i < size; i++) {
    if (buffer[i] == '\r' && i + 1 < size && buffer[i + 1] == '\n') continue;
    *out++ = buffer[i];
  }
  *out = '\0';
  return buffer;
}

// Handles one directive line starting at p (a '%'); returns where reading
// goes on.
static const char *read_directive(spec_context &context, search_state &search, int depth,
                                  const char *buffer, const char *p) {
  const char *eol = p;
  while (*eol && *eol != '\n')
    eol++;
  const char *next = *eol ? eol + 1 : eol;

  auto keyword = [&](const char *kw) {
    size_t n = strlen(kw);
    return !strncmp(p, kw, n) && (p[n] == ' ' || p[n] == '\t');
  };

  bool include = keyword("%include"), include_noerr = !include && keyword("%include_noerr");
  if (include || include_noerr) {
    const char *q = p + (include ? 8 : 14);
    while (*q == ' ' || *q == '\t')
      q++;
    if (*q != '<' || eol[-1] != '>')
      fatal("specs %%include syntax malformed after %ld characters", (long)(q - buffer + 2));
    char *name = save_string(q + 1, eol - 1 - (q + 1));
    char *found = find_a_file(search, &search.startfile_prefixes, name, sys::readable);
    if (include)
      read_specs_at(context, search, found ? found : name, 0, depth + 1);
    else if (found)
      read_specs_at(context, search, found, 0, depth + 1);
    else if (verbose_notices())
      notice("Could not find specs file %s\n", name);
    return next;
  }

  if (keyword("%rename")) {
    const char *q = p + 8;
    while (*q == ' ' || *q == '\t')
      q++;
    if (!is_alpha(*q))
      fatal("specs %%rename syntax malformed after %ld characters", (long)(q - buffer));
    const char *old_name = q;
    while (*q && !is_space(*q))
      q++;
    if (*q != ' ' && *q != '\t')
      fatal("specs %%rename syntax malformed after %ld characters", (long)(q - buffer));
    int old_len = q - old_name;
    while (*q == ' ' || *q == '\t')
      q++;
    if (!is_alpha(*q))
      fatal("specs %%rename syntax malformed after %ld characters", (long)(q - buffer));
    const char *new_name = q;
    while (*q && !is_space(*q))
      q++;
    if (q != eol) fatal("specs %%rename syntax malformed after %ld characters", (long)(q - buffer));
    int new_len = q - new_name;

    named_spec_table &named_specs = context.named_specs;
    char *old_text = save_string(old_name, old_len);
    int old_spec = find_named_spec(named_specs, old_name, old_len);
    if (old_spec < 0) fatal("specs %s spec was not found to be renamed", old_text);
    if (new_len == old_len && !strncmp(old_name, new_name, old_len)) return next;

    if (verbose_notices())
      notice("rename spec %s to %s\n", old_text, save_string(new_name, new_len));
    const char *value = named_spec_value(named_specs, old_spec);
    define_named_spec(named_specs, new_name, new_len, value ? value : "", false);
    empty_named_spec(named_specs, old_spec);
    return next;
  }

  fatal("specs unknown %% command after %ld characters", (long)(p - buffer));
}

// Cleans a block body in place, dropping backslash-newlines and comments,
// and ends it with a NUL; returns its new length. The cleaned text is never
// longer than the body, so the NUL lands at body_end at the latest.
static size_t clean_body(char *body, const char *body_end) {
  char *o = body;
  for (const char *q = body; q < body_end;) {
    if (q[0] == '\\' && q[1] == '\n') {
      q += 2;
    } else if (*q == '#') {
      while (q < body_end && *q != '\n')
        q++;
    } else {
      *o++ = *q++;
    }
  }
  *o = '\0';
  return o - body;
}

void read_specs(spec_context &context, search_state &search, const char *filename, int main_p) {
  read_specs_at(context, search, filename, main_p, 0);
}

static void read_specs_at(spec_context &context, search_state &search, const char *filename,
                          int main_p, int depth) {
  if (verbose_notices()) notice("Reading specs from %s\n", filename);
  if (depth >= max_include_depth)
    fatal("%s: specs %%include nested more than %d levels deep", filename, max_include_depth);

  char *buffer = load_specs(filename);
  const char *p = buffer;
  bool skipped = false; // p is where skip_whitespace stops already

  for (;;) {
    if (!skipped) p = skip_whitespace(p);
    skipped = false;
    if (!*p) break;

    if (*p == '%' && !main_p) {
      p = read_directive(context, search, depth, buffer, p);
      continue;
    }

    // A block: "name:" and its body, ended by an empty line or the end.
    const char *colon = p;
    while (*colon && *colon != ':' && *colon != '\n')
      colon++;
    if (*colon != ':') fatal("specs file malformed after %ld characters", (long)(colon - buffer));
    char *name_end = buffer + (colon - buffer);
    while (name_end > p && (name_end[-1] == ' ' || name_end[-1] == '\t'))
      name_end--;

    const char *body_start = skip_whitespace(colon + 1);
    if (body_start[0] == '\0' || body_start[1] == '\0')
      fatal("specs file malformed after %ld characters", (long)(body_start - buffer));
    char *body = buffer + (body_start - buffer);
    char *body_end = body;
    while (*body_end && !(body_end[0] == '\n' && (body_end[1] == '\n' || body_end[1] == '\0')))
      body_end++;

    // The name and the cleaned body stay where they are in the file's text,
    // which lives for the run: an added compilers entry and a link command
    // and a named spec use them there.
    bool at_newline = *body_end == '\n';
    *name_end = '\0';
    clean_body(body, body_end);
    char *name = buffer + (p - buffer);
    // Reading goes on where skip_whitespace stops from body_end, whose
    // newline the body's NUL may have overwritten: at that newline it stops
    // after it when two more follow, else it goes on after it.
    if (!at_newline) {
      p = body_end;
    } else if (body_end[1] == '\n' && body_end[2] == '\n') {
      p = body_end + 1;
      skipped = true;
    } else {
      p = body_end + 1;
    }

    if (!strcmp(name, "*link_command")) {
      context.link_command_spec = body;
    } else if (name[0] == '*') {
      // The name and the body stay in the file's text, which lives for the run.
      define_named_spec(context.named_specs, name + 1, static_cast<int>(name_end - (name + 1)),
                        body, true);
    } else if (name[0] == '\0') {
      // ":" alone names the link command; it is no compilers-table suffix
      // (an empty suffix would match every input).
      context.link_command_spec = body;
    } else {
      context.compilers.add(name, body);
    }
  }

  if (!context.link_command_spec) fatal("spec file has no spec for linking");
}

} // namespace vek
