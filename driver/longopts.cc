// Long options: every "--name" argument is rewritten into the single-dash
// option it stands for before the command line is parsed.
#include <cstring>

#include "driver/driver.h"

namespace vek {

// Texts held in the entries rather than pointed to, so that the table needs
// no relocation when vek starts.
struct option_map_entry {
  // Each array fits its longest text exactly: "--print-missing-file-dependencies" is 33 characters
  // and "-print-libvek-file-name" is 23, plus the terminating null. A longer text does not compile
  // until the array grows.
  char name[34];
  char equivalent[24];
  // The flags are looked up with strchr, so their order is free: "aj" and "ja" mean the same.
  char arg_info[3]; // 'a' argument, 'o' optional "=" argument, 'j' joined, '*' prefix
};

// Order matters, because the scan stops at the first entry that fits. A name that begins another
// one stands before it, or its exact spelling would be taken for an abbreviation: "--pedantic"
// precedes "--pedantic-errors". The catch-all "--" begins every long option and so comes last; it
// turns "--unroll-loops" into "-funroll-loops".
static const struct option_map_entry option_map[] = {
    {"--all-warnings", "-Wall", ""},
    {"--ansi", "-ansi", ""},
    {"--assemble", "-S", ""},
    {"--assert", "-A", "a"},
    {"--classpath", "-fclasspath=", "aj"},
    {"--CLASSPATH", "-fCLASSPATH=", "aj"},
    {"--comments", "-C", ""},
    {"--compile", "-c", ""},
    {"--debug", "-g", "oj"},
    {"--define-macro", "-D", "aj"},
    {"--dependencies", "-M", ""},
    {"--dump", "-d", "a"},
    {"--dumpbase", "-dumpbase", "a"},
    {"--entry", "-e", ""},
    {"--extra-warnings", "-W", ""},
    {"--for-assembler", "-Wa", "a"},
    {"--for-linker", "-Xlinker", "a"},
    {"--force-link", "-u", "a"},
    {"--imacros", "-imacros", "a"},
    {"--include", "-include", "a"},
    {"--include-barrier", "-I-", ""},
    {"--include-directory", "-I", "aj"},
    {"--include-directory-after", "-idirafter", "a"},
    {"--include-prefix", "-iprefix", "a"},
    {"--include-with-prefix", "-iwithprefix", "a"},
    {"--include-with-prefix-before", "-iwithprefixbefore", "a"},
    {"--include-with-prefix-after", "-iwithprefix", "a"},
    {"--language", "-x", "a"},
    {"--library-directory", "-L", "a"},
    {"--machine", "-m", "aj"},
    {"--machine-", "-m", "*j"},
    {"--no-line-commands", "-P", ""},
    {"--no-precompiled-includes", "-noprecomp", ""},
    {"--no-standard-includes", "-nostdinc", ""},
    {"--no-standard-libraries", "-nostdlib", ""},
    {"--no-warnings", "-w", ""},
    {"--optimize", "-O", "oj"},
    {"--output", "-o", "a"},
    {"--output-class-directory", "-foutput-class-dir=", "ja"},
    {"--pedantic", "-pedantic", ""},
    {"--pedantic-errors", "-pedantic-errors", ""},
    {"--pipe", "-pipe", ""},
    {"--prefix", "-B", "a"},
    {"--preprocess", "-E", ""},
    {"--print-search-dirs", "-print-search-dirs", ""},
    {"--print-file-name", "-print-file-name=", "aj"},
    {"--print-libvek-file-name", "-print-libvek-file-name", ""},
    {"--print-missing-file-dependencies", "-MG", ""},
    {"--print-multi-lib", "-print-multi-lib", ""},
    {"--print-multi-directory", "-print-multi-directory", ""},
    {"--print-prog-name", "-print-prog-name=", "aj"},
    {"--profile", "-p", ""},
    {"--profile-blocks", "-a", ""},
    {"--quiet", "-q", ""},
    {"--save-temps", "-save-temps", ""},
    {"--shared", "-shared", ""},
    {"--silent", "-q", ""},
    {"--specs", "-specs=", "aj"},
    {"--static", "-static", ""},
    {"--std", "-std=", "aj"},
    {"--symbolic", "-symbolic", ""},
    {"--target", "-b", "a"},
    {"--trace-includes", "-H", ""},
    {"--traditional", "-traditional", ""},
    {"--traditional-cpp", "-traditional-cpp", ""},
    {"--trigraphs", "-trigraphs", ""},
    {"--undefine-macro", "-U", "aj"},
    {"--use-version", "-V", "a"},
    {"--user-dependencies", "-MM", ""},
    {"--verbose", "-v", ""},
    {"--version", "-dumpversion", ""},
    {"--warn-", "-W", "*j"},
    {"--write-dependencies", "-MD", ""},
    {"--write-user-dependencies", "-MMD", ""},
    {"--", "-f", "*j"},
};

static const int n_options = sizeof option_map / sizeof option_map[0];
// Pins the row count, so adding or dropping an entry stops the build until this number is changed
// too.
static_assert(sizeof option_map / sizeof option_map[0] == 75);

// Translates one long option at argv[*i]; appends its elements to newv.
static void translate_long_option(int argc, char **argv, int *i, char **newv, int *j) {
  // On return *i is at the last element consumed, and the caller steps past it. The error paths
  // that return early append nothing, so the option is dropped and translation goes on with the
  // next one.
  const char *a = argv[*i];
  size_t arglen = strlen(a);

  for (int k = 0; k < n_options; k++) {
    const char *name = option_map[k].name;
    size_t optlen = strlen(name);
    const char *flags = option_map[k].arg_info;
    // Comparing over the shorter length lets both an abbreviation and a name with text behind it
    // through; the length tests below tell them apart.
    if (strncmp(a, name, arglen < optlen ? arglen : optlen)) continue;

    const char *arg = nullptr;
    if (arglen < optlen) {
      // An abbreviation: only later entries can make it ambiguous.
      for (int m = k + 1; m < n_options; m++)
        if (strlen(option_map[m].name) >= arglen && !strncmp(option_map[m].name, a, arglen)) {
          // "--ver" fits both "--verbose" and "--version" and ends here, while "--verb" fits only
          // the first and becomes "-v".
          error("Ambiguous abbreviation %s", a);
          return;
        }
    }
    if (arglen > optlen) {
      // Text behind the name counts only after "=" or for a prefix entry. Otherwise the scan goes
      // on: "--output-class-directory=d" passes over "--output" and reaches its own entry.
      if (a[optlen] == '=')
        arg = a + optlen + 1;
      else if (strchr(flags, '*'))
        arg = a + optlen;
      else
        continue;
    } else if (strchr(flags, '*')) {
      error("Incomplete `%s' option", name);
      return;
    }

    // An empty text after "=" is still an argument, as arg is then not null, so the next element
    // is left alone.
    if (strchr(flags, 'a') && !arg) {
      if (*i + 1 == argc) {
        error("Missing argument to `%s' option", name);
        return;
      }
      // Takes the next element whatever it looks like, even with a leading dash, and moves *i so
      // that it is not translated again.
      arg = argv[++*i];
    } else if (arg && !strchr(flags, 'a') && !strchr(flags, '*') && !strchr(flags, 'o')) {
      // Unlike the other errors, this one keeps the option: "--verbose=3" is reported and still
      // yields "-v".
      error("Extraneous argument to `%s' option", name);
      arg = nullptr;
    }

    if (arg && strchr(flags, 'j')) {
      // Joined entries give one new text, "--define-macro X=1" becoming "-DX=1"; the others give
      // two elements, "--output a" becoming "-o" and "a".
      newv[(*j)++] = concat(option_map[k].equivalent, arg, nullptr);
    } else if (arg) {
      newv[(*j)++] = const_cast<char *>(option_map[k].equivalent);
      newv[(*j)++] = const_cast<char *>(arg);
    } else {
      // An optional argument that was not given also ends here: "--optimize" gives "-O",
      // "--optimize=2" gives "-O2".
      newv[(*j)++] = const_cast<char *>(option_map[k].equivalent);
    }
    return;
  }
}

// Builds a new vector and leaves the old one as it was. Elements may point into the old arguments
// or into the static table, so they must not be freed one by one.
void translate_options(int *argcp, char ***argvp) {
  int argc = *argcp;
  char **argv = *argvp;
  // An argument grows to two elements at most, so twice the count, with spare room, also covers
  // the closing null.
  char **newv = static_cast<char **>(xmalloc((static_cast<size_t>(argc) + 2) * 2 * sizeof(char *)));
  int i = 1, j = 1;
  newv[0] = argv[0];

  while (i < argc) {
    const char *a = argv[i];
    if (a[0] == '-' && a[1] == '-') {
      translate_long_option(argc, argv, &i, newv, &j);
      i++;
    } else if (a[0] == '-') {
      // Copy the option with its separate arguments, untranslated.
      const char *p = a + 1;
      int nargs = (switch_takes_arg(p) || !strcmp(p, "Xlinker")) ? 1 : 0;
      // A switch at the very end may lack its argument; the clamp keeps the copy inside argv.
      if (nargs > argc - i - 1) nargs = argc - i - 1;
      newv[j++] = argv[i++];
      while (nargs-- > 0)
        newv[j++] = argv[i++];
    } else {
      newv[j++] = argv[i++];
    }
  }

  newv[j] = nullptr;
  *argcp = j;
  *argvp = newv;
}

} // namespace vek
