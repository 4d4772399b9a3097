// Named specs and the specs-file reader: the list through which a specs
// file replaces, extends and renames the built-in spec values, adds
// compilers-table entries and sets the link command; and -dumpspecs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "cmdline/cmdline.h"
#include "lang/internal.h"
#include "search/search.h"
#include "support/platform.h"

namespace vek {

#define INIT_STATIC_SPEC(NAME, PTR)                                                                \
  { NAME, nullptr, PTR, nullptr, sizeof(NAME) - 1, 0 }

static struct spec_list static_specs[] = {
    INIT_STATIC_SPEC("asm", &asm_spec),
    INIT_STATIC_SPEC("asm_final", &asm_final_spec),
    INIT_STATIC_SPEC("cpp", &cpp_spec),
    INIT_STATIC_SPEC("tarn1", &tarn1_spec),
    INIT_STATIC_SPEC("tarn1plus", &tarn1plus_spec),
    INIT_STATIC_SPEC("endfile", &endfile_spec),
    INIT_STATIC_SPEC("link", &link_spec),
    INIT_STATIC_SPEC("lib", &lib_spec),
    INIT_STATIC_SPEC("libvek", &libvek_spec),
    INIT_STATIC_SPEC("startfile", &startfile_spec),
    INIT_STATIC_SPEC("switches_need_spaces", &switches_need_spaces),
    INIT_STATIC_SPEC("signed_char", &signed_char_spec),
    INIT_STATIC_SPEC("predefines", &cpp_predefines),
    INIT_STATIC_SPEC("cross_compile", &cross_compile),
    INIT_STATIC_SPEC("version", &compiler_version),
    INIT_STATIC_SPEC("multilib", &multilib_select),
    INIT_STATIC_SPEC("multilib_defaults", &multilib_defaults),
    INIT_STATIC_SPEC("multilib_extra", &multilib_extra),
    INIT_STATIC_SPEC("multilib_matches", &multilib_matches),
    INIT_STATIC_SPEC("linker", &linker_name_spec),
};

struct spec_list *specs;

// Deepest chain of %include files read at once.
static const int max_include_depth = 64;
static int include_depth;

static const int n_static_specs = sizeof static_specs / sizeof static_specs[0];

// The values in place before any named spec was changed, for
// reset_named_specs_for_tests.
static const char *builtin_values[n_static_specs];
static const char *builtin_link_command;
static bool builtin_values_saved;

// The value of each built-in named spec when the program started: taken
// during dynamic initialisation, when every value is still the constant it
// was initialised with.
static const char *const *values_at_start() {
  static const char *values[n_static_specs];
  for (int i = 0; i < n_static_specs; i++)
    values[i] = *static_specs[i].ptr_spec;
  return values;
}
static const char *const *const named_specs_at_start = values_at_start();

int n_builtin_named_specs() {
  return n_static_specs;
}

int builtin_named_spec_index(const struct spec_list *sl) {
  std::less<const struct spec_list *> before;
  if (before(sl, &static_specs[0]) || !before(sl, &static_specs[n_static_specs])) return -1;
  return static_cast<int>(sl - &static_specs[0]);
}

const char *builtin_named_spec_at_start(int index) {
  return named_specs_at_start[index];
}

static void save_builtin_values() {
  if (builtin_values_saved) return;
  for (int i = 0; i < n_static_specs; i++)
    builtin_values[i] = *static_specs[i].ptr_spec;
  builtin_link_command = link_command_spec;
  builtin_values_saved = true;
}

// Entries a specs file adds come from blocks of this many, not one
// allocation each: a file of many tiny named specs holds little more than
// the entries themselves.
static const int nodes_a_block = 1024;
struct node_block {
  struct node_block *next;
  int used;
  struct spec_list nodes[nodes_a_block];
};
static struct node_block *node_blocks;

static struct spec_list *new_file_entry() {
  if (!node_blocks || node_blocks->used == nodes_a_block) {
    auto *block = static_cast<struct node_block *>(xmalloc(sizeof(struct node_block)));
    block->next = node_blocks;
    block->used = 0;
    node_blocks = block;
  }
  return &node_blocks->nodes[node_blocks->used++];
}

static bool is_file_entry(const struct spec_list *sl) {
  std::less<const struct spec_list *> before;
  for (const struct node_block *b = node_blocks; b; b = b->next)
    if (!before(sl, &b->nodes[0]) && before(sl, &b->nodes[b->used])) return true;
  return false;
}

static void link_static_specs() {
  save_builtin_values();
  const int n = n_static_specs;
  for (int i = n - 1; i >= 0; i--)
    static_specs[i].next = i == n - 1 ? nullptr : &static_specs[i + 1];
  specs = &static_specs[0];
}

void reset_named_specs_for_tests() {
  save_builtin_values();
  for (struct spec_list *sl = specs, *next; sl; sl = next) {
    next = sl->next;
    bool built_in = false;
    for (int i = 0; i < n_static_specs; i++)
      built_in |= sl == &static_specs[i];
    if (built_in) continue;
    if (sl->alloc_p) free(const_cast<char *>(sl->ptr));
    if (!is_file_entry(sl)) free(sl); // the name is in the same allocation
  }
  while (struct node_block *b = node_blocks) {
    node_blocks = b->next;
    free(b);
  }
  for (int i = 0; i < n_static_specs; i++) {
    if (static_specs[i].alloc_p) free(const_cast<char *>(*static_specs[i].ptr_spec));
    *static_specs[i].ptr_spec = builtin_values[i];
    static_specs[i].alloc_p = 0;
    static_specs[i].next = nullptr;
  }
  link_command_spec = builtin_link_command;
  specs = nullptr;
}

void init_spec() {
  if (specs) return;
  if (verbose_notices()) notice("Using builtin specs.\n");
  link_static_specs();
}

// Index of the list by name, so that a specs file with very many blocks is
// read in linear time: an open-addressing table of the entries (a pointer a
// slot, at most three quarters full). It is rebuilt whenever the list head
// is not the one it was last brought up to date with (the list was relinked
// or reset).
static struct spec_list **spec_index;
static size_t spec_index_capacity; // a power of two, or 0
static size_t spec_index_count;
static struct spec_list *spec_index_head;

static size_t name_hash(const char *name, int len) {
  size_t h = 14695981039346656037ull;
  for (int i = 0; i < len; i++)
    h = (h ^ static_cast<unsigned char>(name[i])) * 1099511628211ull;
  return h;
}

// The slot holding the entry of that name, or the empty slot where it goes.
static struct spec_list **index_slot(const char *name, int len) {
  size_t mask = spec_index_capacity - 1;
  for (size_t i = name_hash(name, len) & mask;; i = (i + 1) & mask) {
    struct spec_list *sl = spec_index[i];
    if (!sl || (sl->name_len == len && !memcmp(sl->name, name, len))) return &spec_index[i];
  }
}

// Adds an entry unless one of its name is indexed already (a search from
// the head finds the first).
static void index_add(struct spec_list *entry) {
  if (4 * (spec_index_count + 1) > 3 * spec_index_capacity) {
    struct spec_list **old = spec_index;
    size_t old_capacity = spec_index_capacity;
    spec_index_capacity = old_capacity ? 2 * old_capacity : 64;
    size_t bytes = spec_index_capacity * sizeof(struct spec_list *);
    spec_index = static_cast<struct spec_list **>(xmalloc(bytes));
    memset(spec_index, 0, bytes);
    if (old) {
      for (size_t i = 0; i < old_capacity; i++)
        if (old[i]) *index_slot(old[i]->name, old[i]->name_len) = old[i];
      free(old);
    }
  }
  struct spec_list **slot = index_slot(entry->name, entry->name_len);
  if (*slot) return;
  *slot = entry;
  spec_index_count++;
}

static void sync_spec_index() {
  if (specs == spec_index_head && spec_index) return;
  if (spec_index) memset(spec_index, 0, spec_index_capacity * sizeof(struct spec_list *));
  spec_index_count = 0;
  for (struct spec_list *sl = specs; sl; sl = sl->next)
    index_add(sl);
  spec_index_head = specs;
}

struct spec_list *find_named_spec(const char *name, int len) {
  // Until a specs file defines a named spec the list may not be linked yet;
  // the built-in entries are there all the same.
  if (!specs) link_static_specs();
  sync_spec_index();
  return *index_slot(name, len);
}

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
static bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The entry of that name, made (at the head of the list) when there is none;
// a new entry's name is `name` itself when `name_lives`, else a copy in the
// entry's own allocation.
static struct spec_list *entry_named(const char *name, int name_len, bool name_lives) {
  struct spec_list *sl = find_named_spec(name, name_len);
  if (sl) return sl;
  if (name_lives) {
    sl = new_file_entry();
    sl->name = name;
  } else {
    // One allocation holds the entry and its name.
    sl = static_cast<struct spec_list *>(xmalloc(sizeof *sl + name_len + 1));
    char *own_name = reinterpret_cast<char *>(sl + 1);
    memcpy(own_name, name, name_len + 1);
    sl->name = own_name;
  }
  sl->name_len = name_len;
  sl->next = specs;
  specs = sl;
  index_add(sl);
  spec_index_head = specs;
  sl->ptr_spec = &sl->ptr;
  sl->alloc_p = 0;
  sl->ptr = "";
  return sl;
}

// Sets or (with "+ ") extends the value; a value that is not extended is
// `spec` itself when `spec_lives`, else a copy.
static void set_value(struct spec_list *sl, const char *spec, bool spec_lives) {
  const char *old = *sl->ptr_spec;
  bool free_old = old && sl->alloc_p;
  bool append = spec[0] == '+' && is_space(spec[1]);
  if (append)
    *sl->ptr_spec = concat(old ? old : "", spec + 1, nullptr);
  else
    *sl->ptr_spec = spec_lives ? spec : save_string(spec, strlen(spec));

  if (free_old) free(const_cast<char *>(old));
  sl->alloc_p = append || !spec_lives;
}

void set_spec(const char *name, const char *spec) {
  if (!specs) link_static_specs();
  set_value(entry_named(name, strlen(name), false), spec, false);
}

// A named spec of a specs file: its name and body stay in the file's text,
// which lives for the run.
static void set_spec_from_file(const char *name, int name_len, const char *body) {
  if (!specs) link_static_specs();
  set_value(entry_named(name, name_len, true), body, true);
}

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
static const char *read_directive(const char *buffer, const char *p) {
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
    char *found = find_a_file(&startfile_prefixes, name, sys::readable);
    if (include)
      read_specs(found ? found : name, 0);
    else if (found)
      read_specs(found, 0);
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

    char *old_text = save_string(old_name, old_len);
    struct spec_list *sl = find_named_spec(old_name, old_len);
    if (!sl) fatal("specs %s spec was not found to be renamed", old_text);
    if (new_len == old_len && !strncmp(old_name, new_name, old_len)) return next;

    char *new_text = save_string(new_name, new_len);
    if (verbose_notices()) notice("rename spec %s to %s\n", old_text, new_text);
    set_spec(new_text, *sl->ptr_spec ? *sl->ptr_spec : "");
    if (sl->alloc_p) free(const_cast<char *>(*sl->ptr_spec));
    *sl->ptr_spec = "";
    sl->alloc_p = 0;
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

static void add_compiler_entry(const char *suffix, const char *spec) {
  // The table grows geometrically (a specs file may add very many entries);
  // a table not last grown here (the copy made at start-up) has no spare room.
  static struct compiler *grown;
  static int grown_n, capacity;
  bool ours = compilers && compilers == grown && n_compilers == grown_n;
  if (!ours || n_compilers + 2 > capacity) {
    int room = ours ? capacity * 2 : 0;
    capacity = room > n_compilers + 2 ? room : n_compilers + 2;
    compilers =
        static_cast<struct compiler *>(xrealloc(compilers, capacity * sizeof(struct compiler)));
  }
  compilers[n_compilers].suffix = suffix;
  compilers[n_compilers].spec[0] = spec;
  for (int i = 1; i < 4; i++)
    compilers[n_compilers].spec[i] = nullptr;
  n_compilers++;
  memset(&compilers[n_compilers], 0, sizeof(struct compiler));
  grown = compilers;
  grown_n = n_compilers;
}

void read_specs(const char *filename, int main_p) {
  if (verbose_notices()) notice("Reading specs from %s\n", filename);
  if (include_depth >= max_include_depth)
    fatal("%s: specs %%include nested more than %d levels deep", filename, max_include_depth);
  struct depth_guard {
    depth_guard() { include_depth++; }
    ~depth_guard() { include_depth--; }
  } guard;

  char *buffer = load_specs(filename);
  const char *p = buffer;
  bool skipped = false; // p is where skip_whitespace stops already

  for (;;) {
    if (!skipped) p = skip_whitespace(p);
    skipped = false;
    if (!*p) break;

    if (*p == '%' && !main_p) {
      p = read_directive(buffer, p);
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
      link_command_spec = body;
    } else if (name[0] == '*') {
      set_spec_from_file(name + 1, static_cast<int>(name_end - (name + 1)), body);
    } else if (name[0] == '\0') {
      // ":" alone names the link command; it is no compilers-table suffix
      // (an empty suffix would match every input).
      link_command_spec = body;
    } else {
      add_compiler_entry(name, body);
    }
  }

  if (!link_command_spec) fatal("spec file has no spec for linking");
}

void dump_specs() {
  init_spec();
  for (struct spec_list *sl = specs; sl; sl = sl->next)
    printf("*%s:\n%s\n\n", sl->name, *sl->ptr_spec ? *sl->ptr_spec : "");
  if (link_command_spec) printf("*link_command:\n%s\n\n", link_command_spec);
}

} // namespace vek
