// Checks made before any tool runs, so that no tool writes over a file of
// the user's that the run reads: an input, a response file or a specs file
// named by -o, and an input that a file kept by -save-temps would replace.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "driver/driver.h"
#include "lang/lang.h"
#include "support/host.h"
#include "support/platform.h"

namespace vek {

namespace {

struct file_read {
  const char *kind;
  const char *name;
};
std::vector<file_read> files_read;

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The variable behind a named-spec escape letter, or null.
const char *named_spec_of_letter(char c) {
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

void add_unique(std::vector<std::string> *list, std::string s) {
  for (const std::string &t : *list)
    if (t == s) return;
  list->push_back(std::move(s));
}

// The suffixes of the temporary names (%g, %u, %U) that `text` and the named
// specs it calls can make, whatever its conditions choose: under -save-temps
// each becomes the input's base name and that suffix, in the current
// directory. Each text is scanned once, however often it is called; past
// the nesting the interpreter allows, it would stop the run anyway.
void collect_temp_suffixes(const char *text, int depth, std::unordered_set<const char *> *seen,
                           std::vector<std::string> *out) {
  if (!text || depth > 1000 || !seen->insert(text).second) return;
  for (const char *p = text; *p; p++) {
    if (*p != '%' || !p[1]) continue;
    char c = *++p;
    if (c == 'g' || c == 'u' || c == 'U') {
      const char *q = p + 1;
      if (q[0] == '%' && q[1] == 'O') {
        add_unique(out, ".o");
      } else {
        while (*q == '.' || is_alpha(*q))
          q++;
        add_unique(out, std::string(p + 1, q));
      }
    } else if (c == '(' || c == '[') {
      const char *q = p + 1;
      while (*q && *q != ')' && *q != ']')
        q++;
      if (const struct spec_list *sl = find_named_spec(p + 1, static_cast<int>(q - (p + 1))))
        collect_temp_suffixes(*sl->ptr_spec, depth + 1, seen, out);
    } else {
      collect_temp_suffixes(named_spec_of_letter(c), depth + 1, seen, out);
    }
  }
}

// The input's base name without its suffix, as the input loop forms it.
std::string stem_of(const char *name) {
  const char *base = name;
  for (const char *p = name; *p; p++)
    if (sys::is_dir_separator(*p)) base = p + 1;
  const char *dot = strrchr(base, '.');
  return dot && dot != base ? std::string(base, dot) : std::string(base);
}

// The file -save-temps keeps for input i with one of its spec's suffixes,
// when that file is one of the run's inputs: refused before any tool runs.
void check_kept_intermediates() {
  for (int i = 0; i < n_infiles; i++) {
    const char *name = infiles[i].name;
    const struct compiler *cp =
        lookup_compiler(name, static_cast<int>(strlen(name)), infiles[i].language);
    if (!cp || (cp->spec[0] && cp->spec[0][0] == '#')) continue;
    std::vector<std::string> suffixes;
    std::unordered_set<const char *> seen;
    for (const char *piece : cp->spec)
      collect_temp_suffixes(piece, 0, &seen, &suffixes);
    std::string stem = stem_of(name);
    for (const std::string &suffix : suffixes) {
      std::string kept = stem + suffix;
      if (!sys::is_regular(kept.c_str())) continue;
      for (int j = 0; j < n_infiles; j++)
        if (strcmp(infiles[j].name, "-") && sys::same_file(kept.c_str(), infiles[j].name))
          fatal("input file `%s' is the same as file `%s' kept by -save-temps for `%s'",
                infiles[j].name, kept.c_str(), name);
    }
  }
}

} // namespace

void note_file_read(const char *kind, const char *name) {
  files_read.push_back({kind, save_string(name, strlen(name))});
}

void check_outputs_spare_inputs() {
  // The tools would write the output over a file the run reads (and a
  // failure would then delete it).
  for (int i = 0; i < n_switches; i++) {
    const char *out = output_of_switch(i);
    if (!out || !sys::is_regular(out)) continue;
    for (int j = 0; j < n_infiles; j++)
      if (strcmp(infiles[j].name, "-") && sys::same_file(out, infiles[j].name))
        fatal("input file `%s' is the same as output file", infiles[j].name);
    for (const file_read &f : files_read)
      if (sys::same_file(out, f.name)) fatal("%s `%s' is the same as output file", f.kind, f.name);
  }
  if (save_temps_flag) check_kept_intermediates();
}

} // namespace vek
