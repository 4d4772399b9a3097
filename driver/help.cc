// The --help text.
#include <cstdio>

#include "driver/driver.h"

namespace vek {

// Writes the option summary to standard output in one pass, varying only with programname and
// verbose_flag. It neither exits nor returns a status: vek_main ends the run after it when
// verbose_flag is clear, and otherwise carries on to the version line and the inputs.
void display_help(const command_line &cl) {
  // vek_main has already cut programname down to what follows the last directory separator of
  // argv[0], so "/usr/bin/vek" shows as "vek".
  printf("Usage: %s [options] file...\n", programname);
  fputs("Options:\n", stdout);
  fputs("  --help                   Display this information\n", stdout);
  // With -v already given the hint would tell the user nothing new, so it is left out.
  if (!cl.verbose_flag)
    fputs("  (Use '-v --help' to display command line options of sub-processes)\n", stdout);
  // The entries are fixed text, tied neither to the parser nor to the long-option table, so a
  // changed option has to be changed here by hand as well.
  fputs("  -dumpspecs               Display all of the built in spec strings\n", stdout);
  fputs("  -dumpversion             Display the version of the compiler\n", stdout);
  fputs("  -dumpmachine             Display the compiler's target processor\n", stdout);
  fputs("  -print-search-dirs       Display the directories in the compiler's search path\n",
        stdout);
  // At 23 characters this name ties with -print-prog-name=<prog> for the widest; with two blanks
  // on each side it sets the 27 characters that come before a description.
  fputs("  -print-libvek-file-name  Display the name of the compiler's companion library\n",
        stdout);
  fputs("  -print-file-name=<lib>   Display the full path to library <lib>\n", stdout);
  fputs("  -print-prog-name=<prog>  Display the full path to compiler component <prog>\n", stdout);
  fputs("  -print-multi-directory   Display the root directory for versions of libvek\n", stdout);
  fputs("  -print-multi-lib         Display the mapping between command line options and\n",
        stdout);
  fputs("                            multiple library search directories\n", stdout);
  fputs("  -Wa,<options>            Pass comma-separated <options> on to the assembler\n", stdout);
  fputs("  -Wp,<options>            Pass comma-separated <options> on to the preprocessor\n",
        stdout);
  fputs("  -Wl,<options>            Pass comma-separated <options> on to the linker\n", stdout);
  fputs("  -Xlinker <arg>           Pass <arg> on to the linker\n", stdout);
  fputs("  -save-temps              Do not delete intermediate files\n", stdout);
  fputs("  -pipe                    Use pipes rather than intermediate files\n", stdout);
  fputs("  -specs=<file>            Override builtin specs with the contents of <file>\n", stdout);
  fputs("  -std=<standard>          Assume that the input sources are for <standard>\n", stdout);
  fputs("  -B <directory>           Add <directory> to the compiler's search paths\n", stdout);
  fputs("  -b <machine>             Run vek for target <machine>, if installed\n", stdout);
  fputs("  -V <version>             Run vek version number <version>, if installed\n", stdout);
  fputs("  -v                       Display the programs invoked by the compiler\n", stdout);
  fputs("  -E                       Preprocess only; do not compile, assemble or link\n", stdout);
  fputs("  -S                       Compile only; do not assemble or link\n", stdout);
  fputs("  -c                       Compile and assemble, but do not link\n", stdout);
  fputs("  -o <file>                Place the output into <file>\n", stdout);
  fputs("  -x <language>            Specify the language of the following input files\n", stdout);
  // Languages that a specs file adds to the compilers table do not show up in this list.
  fputs("                            Permissable languages include: c c++ assembler none\n",
        stdout);
  fputs("                            'none' means revert to the default behaviour of\n", stdout);
  fputs("                            guessing the language based on the file's extension\n",
        stdout);
  fputs("\nOptions starting with -g, -f, -m, -O or -W are automatically passed on to\n", stdout);
  // This line needs printf for the program name, so a literal percent sign here would have to be
  // doubled, unlike in the fputs lines around it.
  printf("the various sub-processes invoked by %s.  In order to pass other options\n", programname);
  fputs("on to these processes the -W<letter> options must be used.\n", stdout);
}

} // namespace vek
