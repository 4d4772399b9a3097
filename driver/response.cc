// Response files: an argument @FILE whose FILE can be read stands for the
// arguments written in FILE, as build systems pass command lines too long
// for the system. They are expanded first, before anything else reads the
// command line, so every later step (the options the tools see, -v) sees
// the expanded arguments.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "support/platform.h"
#include "support/support.h"

namespace vek {

namespace {

// A response file naming itself, directly or through others, ends here.
constexpr int max_depth = 32;
// Files that fan out (each naming the next twice) would take exponential
// time within the depth limit: a bound on what is read in all.
constexpr long max_files = 100000;
constexpr size_t max_total_bytes = size_t(1) << 30;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

struct expansion {
  std::vector<char *> args;
  long files = 0;
  size_t bytes = 0;
};

void expand_argument(char *arg, int depth, expansion *x) {
  if (arg[0] != '@' || arg[1] == '\0') {
    x->args.push_back(arg);
    return;
  }
  const char *name = arg + 1;
  size_t size = 0;
  bool not_regular = false;
  // A FIFO or a device (standard input by name) could block for ever or
  // read what was meant for another: only a regular file is read.
  char *text = sys::read_regular_file(name, &size, &not_regular);
  if (!text && not_regular) fatal("response file `%s' is not a regular file", name);
  if (!text) {
    // Not a response file: an input file name like any other.
    x->args.push_back(arg);
    return;
  }
  note_file_read("response file", name);
  if (depth >= max_depth) fatal("response file `%s' nested more than %d deep", name, max_depth);
  x->files++;
  x->bytes += size;
  if (x->files > max_files || x->bytes > max_total_bytes)
    fatal("response file `%s': too many response files, or too large in all", name);
  std::vector<char *> words;
  if (!split_response_text(text, size, &words))
    fatal("response file `%s' ends inside a quoted text", name);
  // The words live in the file's buffer, which is kept until exit.
  for (char *w : words)
    expand_argument(w, depth + 1, x);
}

} // namespace

bool split_response_text(char *text, size_t length, std::vector<char *> *args) {
  const char *r = text, *end = text + length;
  char *w = text; // unquoting only ever shortens: words are rewritten in place
  while (r < end) {
    // A backslash-newline is removed before words are split: between words
    // it starts none.
    while (r < end && (is_blank(*r) || (*r == '\\' && r + 1 < end && r[1] == '\n')))
      r += is_blank(*r) ? 1 : 2;
    if (r == end) break;
    char *word = w;
    while (r < end && !is_blank(*r)) {
      char c = *r++;
      if (c == '\\') {
        if (r == end) {
          *w++ = '\\'; // nothing left to quote: the backslash itself
        } else if (*r == '\n') {
          r++; // a line continued
        } else {
          *w++ = *r++;
        }
      } else if (c == '\'') {
        while (r < end && *r != '\'')
          *w++ = *r++;
        if (r == end) return false;
        r++;
      } else if (c == '"') {
        while (r < end && *r != '"') {
          // Within double quotes a backslash quotes only these.
          if (*r == '\\' && r + 1 < end &&
              (r[1] == '"' || r[1] == '\\' || r[1] == '$' || r[1] == '`' || r[1] == '\n')) {
            if (r[1] != '\n') *w++ = r[1];
            r += 2;
          } else {
            *w++ = *r++;
          }
        }
        if (r == end) return false;
        r++;
      } else {
        *w++ = c;
      }
    }
    // The separator just read (or the buffer's terminating NUL) is behind
    // the last byte written, so the terminator never overwrites unread text.
    *w++ = '\0';
    args->push_back(word);
  }
  return true;
}

void expand_response_files(int *argc, char ***argv) {
  bool any = false;
  for (int i = 1; i < *argc && !any; i++)
    any = (*argv)[i][0] == '@' && (*argv)[i][1] != '\0';
  if (!any) return;

  expansion x;
  x.args.push_back((*argv)[0]);
  for (int i = 1; i < *argc; i++)
    expand_argument((*argv)[i], 0, &x);
  size_t n = x.args.size();
  auto **result = static_cast<char **>(xmalloc((n + 1) * sizeof(char *)));
  std::memcpy(result, x.args.data(), n * sizeof(char *));
  result[n] = nullptr;
  *argc = static_cast<int>(n);
  *argv = result;
}

} // namespace vek
