// The built-in compilers table and the built-in values of the named specs.
#include "lang/internal.h"

namespace vek {

// Looked up from the last entry to the first, so a later entry for the same
// suffix or language hides an earlier one. A spec beginning with "@" is an alias
// for a language entry, one beginning with "#" names a language whose compiler
// is not installed. Multi-piece specs are joined before use.
const struct compiler default_compilers[] = {
    // Languages whose compilers are not part of this installation. Most of these
    // suffixes appear again further down, and the later entries win.
    {".m", {"#Objective-C"}},
    {".cc", {"#C++"}},
    {".cxx", {"#C++"}},
    {".cpp", {"#C++"}},
    {".c++", {"#C++"}},
    {".C", {"#C++"}},
    {".ads", {"#Ada"}},
    {".adb", {"#Ada"}},
    {".ada", {"#Ada"}},
    {".f", {"#Fortran"}},
    {".for", {"#Fortran"}},
    {".F", {"#Fortran"}},
    {".fpp", {"#Fortran"}},
    {".p", {"#Pascal"}},
    {".pas", {"#Pascal"}},

    // C.
    {".c", {"@c"}},
    {"@c",
     {
         "prep0 -lang-c %{ansi:-std=c89} %{std*} %{nostdinc*}\t%{C} %{v} %{A*} %{I*} %{P} "
         "%{$} %I\t%{C:%{!E:%eORB C does not support -C without using -E}}\t%{M} %{MM} "
         "%{MD:-MD %{MF*:%*}%{!MF*:%b.d}} %{MMD:-MMD %{MF*:%*}%{!MF*:%b.d}} %{MG} %{MF*} %{MT*} "
         "%{MQ*} %{MP}        %{!no-vek:-D__ORBC__=%v1 "
         "-D__ORBC_MINOR__=%v2}\t%{ansi|std=*:%{!std=orb*:-trigraphs -D__STRICT_ANSI__}}\t"
         "%{!undef:%{!ansi:%{!std=*:%p}%{std=orb*:%p}} %P} %{trigraphs}        %c "
         "%{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}}\t"
         "%{ffast-math:-D__FAST_MATH__}        %{traditional} "
         "%{ftraditional:-traditional}        %{traditional-cpp:-traditional}\t"
         "%{fleading-underscore} %{fno-leading-underscore}\t%{g*} %{W*} %{w} %{pedantic*} "
         "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i "
         "%{!M:%{!MM:%{!E:%{!pipe:%g.i}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} |\n",
         "%{!M:%{!MM:%{!E:tarn1 %{!pipe:%g.i} %1 \t\t   %{!Q:-quiet} -dumpbase %b.c %{d*} "
         "%{m*} %{a*}\t\t   %{g*} %{O*} %{W*} %{w} %{pedantic*} %{std*}\t\t   %{traditional} "
         "%{v:-version} %{pg:-p} %{p} %{f*}\t\t   %{aux-info*} %{Qn:-fno-ident}\t\t   "
         "%{--help:--help} \t\t   %{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer "
         "are incompatible}}\t\t   %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} "
         "|\n              %{!S:as %a %Y\t\t      %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
         "%d%w%u%O}                      %{!pipe:%g.s} %A\n }}}}",
     }},

    // Standard input: only preprocessing is possible.
    {"-",
     {
         "%{E:prep0 -lang-c %{ansi:-std=c89} %{std*} %{nostdinc*}\t%{C} %{v} %{A*} %{I*} %{P} "
         "%{$} %I\t%{C:%{!E:%eORB C does not support -C without using -E}}\t%{M} %{MM} "
         "%{MD:-MD %{MF*:%*}%{!MF*:%b.d}} %{MMD:-MMD %{MF*:%*}%{!MF*:%b.d}} %{MG} %{MF*} %{MT*} "
         "%{MQ*} %{MP}        %{!no-vek:-D__ORBC__=%v1 "
         "-D__ORBC_MINOR__=%v2}\t%{ansi|std=*:%{!std=orb*:-trigraphs -D__STRICT_ANSI__}}\t"
         "%{!undef:%{!ansi:%{!std=*:%p}%{std=orb*:%p}} %P} %{trigraphs}        %c "
         "%{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}}\t"
         "%{ffast-math:-D__FAST_MATH__}        %{traditional} "
         "%{ftraditional:-traditional}        %{traditional-cpp:-traditional}\t"
         "%{fleading-underscore} %{fno-leading-underscore}\t%{g*} %{W*} %{w} %{pedantic*} "
         "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i %W{o*}}    %{!E:%e-E required when "
         "input is from standard input}",
     }},
    {".h", {"@c-header"}},
    {"@c-header",
     {
         "%{!E:%eCompilation of header file requested}     prep0 %{nostdinc*} %{C} %{v} %{A*} "
         "%{I*} %{P} %{$} %I\t%{C:%{!E:%eORB C does not support -C without using -E}}\t%{M} "
         "%{MM} %{MD:-MD %{MF*:%*}%{!MF*:%b.d}} %{MMD:-MMD %{MF*:%*}%{!MF*:%b.d}} %{MG} %{MF*} "
         "%{MT*} %{MQ*} %{MP}        %{!no-vek:-D__ORBC__=%v1 "
         "-D__ORBC_MINOR__=%v2}\t%{std=*:%{!std=orb*:-trigraphs -D__STRICT_ANSI__}}\t"
         "%{!undef:%{!std=*:%p}%{std=orb*:%p} %P} %{trigraphs}        %c "
         "%{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}}\t"
         "%{ffast-math:-D__FAST_MATH__}        %{traditional} "
         "%{ftraditional:-traditional}        %{traditional-cpp:-traditional}\t"
         "%{fleading-underscore} %{fno-leading-underscore}\t%{g*} %{W*} %{w} %{pedantic*} "
         "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i %W{o*}",
     }},
    {".i", {"@cpp-output"}},
    {"@cpp-output",
     {
         "%{!M:%{!MM:%{!E:tarn1 %i %1 %{!Q:-quiet} %{d*} %{m*} %{a*}\t\t\t%{g*} %{O*} %{W*} "
         "%{w} %{pedantic*} %{std*}\t\t\t%{traditional} %{v:-version} %{pg:-p} %{p} "
         "%{f*}\t\t\t%{aux-info*} %{Qn:-fno-ident}\t\t\t%{pg:%{fomit-frame-pointer:%e-pg and "
         "-fomit-frame-pointer are incompatible}}\t\t\t%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o "
         "%{|!pipe:%g.s}} |\n\t\t     %{!S:as %a %Y\t\t\t     %{c:%W{o*}%{!o*:-o "
         "%w%b%O}}%{!c:-o %d%w%u%O}\t\t\t     %{!pipe:%g.s} %A\n }}}}",
     }},
    {".s", {"@assembler"}},
    {"@assembler",
     {
         "%{!M:%{!MM:%{!E:%{!S:as %a %Y\t\t            %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
         "%d%w%u%O}\t\t\t    %i %A\n }}}}",
     }},

    // Assembler, with and without preprocessing.
    {".S", {"@assembler-with-cpp"}},
    {"@assembler-with-cpp",
     {
         "prep0 -lang-asm %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %{$} %I\t%{C:%{!E:%eORB C "
         "does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %{MF*:%*}%{!MF*:%b.d}} "
         "%{MMD:-MMD %{MF*:%*}%{!MF*:%b.d}} "
         "%{MG} %{MF*} %{MT*} %{MQ*} %{MP} %{trigraphs}        -$ %{!undef:%p %P} -D__ASSEMBLER__  "
         "       %c "
         "%{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}}\t"
         "%{ffast-math:-D__FAST_MATH__}        %{traditional} "
         "%{ftraditional:-traditional}        %{traditional-cpp:-traditional}\t"
         "%{fleading-underscore} %{fno-leading-underscore}\t%{g*} %{W*} %{w} %{pedantic*} "
         "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i "
         "%{!M:%{!MM:%{!E:%{!pipe:%g.s}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} |\n",
         "%{!M:%{!MM:%{!E:%{!S:as %a %Y                    %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
         "%d%w%u%O}\t\t    %{!pipe:%g.s} %A\n }}}}",
     }},

    // CHILL.
    {".ch", {"@chill"}},
    {".chi", {"@chill"}},
    {"@chill",
     {
         "prep0 -lang-chill %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %{$} %I\t%{C:%{!E:%eORB "
         "CHILL does not support -C without using -E}}        %{!no-vek:-D__ORBCHILL__=%v1 "
         "-D__ORBC_MINOR__=%v2}        %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:-D__OPTIMIZE__} "
         "%{traditional} %{ftraditional:-traditional}        %{traditional-cpp:-traditional} "
         "%{!undef:%{!ansi:%p} %P} %{trigraphs}\t%{g*} %{W*} %{w} %{pedantic*} %{H} %{d*} %C "
         "%{D*} %{U*} %{i*} %Z        %i %{!E:%g.i}%{E:%W{o*}} \n",
         "%{!E:tarn1chill %g.i %1 \t\t   %{!Q:-quiet} -dumpbase %b.ch %{d*} %{m*} %{a}\t\t   "
         "%{g*} %{O*} %{W*} %{w} %{pedantic*} %{itu} \t\t   %{v:-version} %{pg:-p} %{p} %{f*} "
         "%{I*} \t\t   %{aux-info*} %{Qn:-fno-ident} %X \t\t   "
         "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}}\t\t   "
         "%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} |\n              %{!S:as %a "
         "%Y \t\t      %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O}                      "
         "%{!pipe:%g.s} %A\n }}",
     }},

    // C++.
    {".cc", {"@c++"}},
    {".cp", {"@c++"}},
    {".cxx", {"@c++"}},
    {".cpp", {"@c++"}},
    {".c++", {"@c++"}},
    {".C", {"@c++"}},
    {"@c++",
     {
         "prep0 -lang-c++ %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %{$} %I\t%{C:%{!E:%eORB C++ "
         "does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %{MF*:%*}%{!MF*:%b.d}} "
         "%{MMD:-MMD %{MF*:%*}%{!MF*:%b.d}} "
         "%{MG} %{MF*} %{MT*} %{MQ*} %{MP}\t%{!no-vek:-D__ORBC__=%v1 -D__ORBG__=%v1 "
         "-D__ORBC_MINOR__=%v2}\t"
         "-D__cplusplus\t%{ansi:-trigraphs -D__STRICT_ANSI__} %{!undef:%{!ansi:%p} %P}\t"
         "%{!fno-exceptions:-D__EXCEPTIONS}        %c %{Os:-D__OPTIMIZE_SIZE__} "
         "%{O*:%{!O0:-D__OPTIMIZE__}} %{trigraphs}\t%{ffast-math:-D__FAST_MATH__}\t%{g*} "
         "%{W*} %{w} %{pedantic*} %{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i "
         "%{!M:%{!MM:%{!E:%{!pipe:%g.ii}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} |\n",
         "%{!M:%{!MM:%{!E:tarn1plus %{!pipe:%g.ii} %1 %2\t\t\t    %{!Q:-quiet} -dumpbase "
         "%b.cc %{d*} %{m*} %{a}\t\t\t    %{g*} %{O*} %{W*} %{w} %{pedantic*} "
         "%{ansi}\t\t\t    %{v:-version} %{pg:-p} %{p}\t\t\t    %{f*} %{+e*} %{aux-info*} "
         "%{Qn:-fno-ident}\t\t\t    %{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer "
         "are incompatible}}\t\t\t    %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o "
         "%{|!pipe:%g.s}}|\n              %{!S:as %a %Y\t\t      %{c:%W{o*}%{!o*:-o "
         "%w%b%O}}%{!c:-o %d%w%u%O}                      %{!pipe:%g.s} %A\n }}}}",
     }},
    {".ii", {"@c++-cpp-output"}},

    // Already preprocessed C++: the compile-and-assemble piece of "@c++"
    // reading the input itself.
    {"@c++-cpp-output",
     {
         "%{!M:%{!MM:%{!E:tarn1plus %i %1 %2\t\t\t    %{!Q:-quiet}  %{d*} %{m*} %{a}\t\t\t    "
         "%{g*} %{O*} %{W*} %{w} %{pedantic*} %{ansi}\t\t\t    %{v:-version} %{pg:-p} "
         "%{p}\t\t\t    %{f*} %{+e*} %{aux-info*} %{Qn:-fno-ident}\t\t\t    "
         "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are "
         "incompatible}}\t\t\t    %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o "
         "%{|!pipe:%g.s}}|\n              %{!S:as %a %Y\t\t      %{c:%W{o*}%{!o*:-o "
         "%w%b%O}}%{!c:-o %d%w%u%O}                      %{!pipe:%g.s} %A\n }}}}",
     }},

    // Fortran, with and without preprocessing, and Ratfor.
    {".F", {"@f77-cpp-input"}},
    {".fpp", {"@f77-cpp-input"}},
    {".FPP", {"@f77-cpp-input"}},
    {"@f77-cpp-input",
     {
         "prep0 -lang-c %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %{$} %I\t%{C:%{!E:%eORB C "
         "does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %{MF*:%*}%{!MF*:%b.d}} "
         "%{MMD:-MMD %{MF*:%*}%{!MF*:%b.d}} "
         "%{MG} %{MF*} %{MT*} %{MQ*} %{MP}\t%{!no-vek:-D__ORBC__=%v1 "
         "-D__ORBC_MINOR__=%v2}\t%{ansi:-trigraphs -$ "
         "-D__STRICT_ANSI__}\t%{!undef:%P} -D_LANGUAGE_FORTRAN %{trigraphs} \t%c "
         "%{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} -traditional\t"
         "%{ffast-math:-D__FAST_MATH__}\t%{g*} %{W*} %{w} %{pedantic*} %{H} %{d*} %C %{D*} "
         "%{U*} %{i*} %Z\t%i "
         "%{!M:%{!MM:%{!E:%{!pipe:%g.i}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} |\n",
         "%{!M:%{!MM:%{!E:fcomp %{!pipe:%g.i} %(fcomp) \t\t   %{!Q:-quiet} -dumpbase %b.F "
         "%{d*} %{m*} %{a*}\t\t   %{g*} %{O*} %{W*} %{w} %{pedantic*} \t\t   %{v:-version "
         "-fversion} %{pg:-p} %{p} %{f*} %{I*}\t\t   %{aux-info*} %{Qn:-fno-ident}\t\t   "
         "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}}\t\t   "
         "%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} |\n\t      %{!S:as %a %Y\t\t      "
         "%{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O}\t\t      %{!pipe:%g.s} %A\n }}}}",
     }},
    {".r", {"@ratfor"}},
    {"@ratfor",
     {
         "ratfor %{C} %{v}           %{C:%{!E:%eORB C does not support -C without using "
         "-E}}           %{!E:%{!pipe:-o %g.f}}%{E:%W{o*}} %i |\n",
         "%{!E:fcomp %{!pipe:%g.f} %(fcomp) \t   %{!Q:-quiet} -dumpbase %b.r %{d*} %{m*} "
         "%{a*}\t   %{g*} %{O*} %{W*} %{w} %{pedantic*} \t   %{v:-version -fversion} %{pg:-p} "
         "%{p} %{f*} %{I*}\t   %{aux-info*} %{Qn:-fno-ident}\t   "
         "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}}\t   "
         "%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} |\n\t   %{!S:as %a %Y\t   "
         "%{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O}           %{!pipe:%g.s} %A\n }}",
     }},
    {".f", {"@f77"}},
    {".for", {"@f77"}},
    {".FOR", {"@f77"}},
    {"@f77",
     {
         "%{!M:%{!MM:%{!E:fcomp %i %(fcomp) \t\t   %{!Q:-quiet} -dumpbase %b.f %{d*} %{m*} "
         "%{a*}\t\t   %{g*} %{O*} %{W*} %{w} %{pedantic*}\t\t   %{v:-version -fversion} "
         "%{pg:-p} %{p} %{f*} %{I*}\t\t   %{aux-info*} %{Qn:-fno-ident}\t\t   "
         "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}}\t\t   "
         "%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} |\n\t      %{!S:as %a %Y\t\t      "
         "%{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O}\t\t      %{!pipe:%g.s} %A\n }}}}",
     }},

    // Version probe, reached only with -x f77-version: preprocess, compile,
    // assemble and link an empty program, then run it.
    {"@f77-version",
     {
         "prep0 -lang-c %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %{$} %I       %{C:%{!E:%eORB "
         "C does not support -C without using -E}}       %{M} %{MM} %{MD:-MD "
         "%{MF*:%*}%{!MF*:%b.d}} %{MMD:-MMD "
         "%{MF*:%*}%{!MF*:%b.d}} %{MG} %{MF*} %{MT*} %{MQ*} %{MP}       %{!no-vek:-D__ORBC__=%v1 "
         "-D__ORBC_MINOR__=%v2}       "
         "%{ansi:-trigraphs -$ -D__STRICT_ANSI__}       %{!undef:%P} -D_LANGUAGE_FORTRAN "
         "%{trigraphs}       %c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} "
         "-traditional       %{ffast-math:-D__FAST_MATH__}      %{g*} %{W*} %{w} %{pedantic*} "
         "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z       /dev/null /dev/null \n     fcomp "
         "-fnull-version %(fcomp)       %{!Q:-quiet} -dumpbase ftn77-version.f %{d*} %{m*} "
         "%{a*}       %{g*} %{O*} %{W*} %{w} %{pedantic*}       -version -fversion %{f*} "
         "%{I*} -o %g.s /dev/null \n     as %a %Y -o %g%O %g.s %A \n     ld %l %X -o %g %g%O "
         "%{A} %{d} %{e*} %{m} %{N} %{n}       %{r} %{s} %{t} %{u*} %{x} %{z} %{Z}       "
         "%{!A:%{!nostdlib:%{!nostartfiles:%S}}}       %{static:} %{L*} %D -lftnrt -lm       "
         "%{!nostdlib:%{!nodefaultlibs:%G %L %G}}       "
         "%{!A:%{!nostdlib:%{!nostartfiles:%E}}}       %{T*} \n     %g \n",
     }},

    // Java.
    {".java", {"@java"}},
    {".class", {"@java"}},
    {".zip", {"@java"}},
    {".jar", {"@java"}},
    {"@java",
     {
         "%{!E:jcomp %i %1 %{!Q:-quiet} %{d*} %{m*} %{a}\t\t    %{g*} %{O*} %{W*} %{w} "
         "%{pedantic*} %{ansi}\t\t    %{traditional} %{v:-version} %{pg:-p} %{p}\t\t    %{f*} "
         "%{+e*} %{aux-info*} %{Qn:-fno-ident}                    %{I*}\t\t    %{MD} %{MMD} "
         "%{M} %{MM}\t\t    %{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are "
         "incompatible}}\t\t    %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} "
         "|\n            %{!S:as %a %Y\t\t    %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
         "%d%w%u%O}\t\t    %{!pipe:%g.s} %A\n }}",
     }},

    // Objective-C.
    {".m", {"@objective-c"}},
    {"@objective-c",
     {
         "prep0 -lang-objc %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %{$} %I\t%{C:%{!E:%eORB C "
         "does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %{MF*:%*}%{!MF*:%b.d}} "
         "%{MMD:-MMD %{MF*:%*}%{!MF*:%b.d}} "
         "%{MG} %{MF*} %{MT*} %{MQ*} %{MP}        -D__OBJC__ %{!no-vek:-D__ORBC__=%v1 "
         "-D__ORBC_MINOR__=%v2}\t "
         "%{ansi:-trigraphs -D__STRICT_ANSI__}\t%{!undef:%{!ansi:%p} %P} %{trigraphs}        "
         "%c %{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}}\t"
         "%{ffast-math:-D__FAST_MATH__}        %{traditional} "
         "%{ftraditional:-traditional}        %{traditional-cpp:-traditional}\t"
         "%{fleading-underscore} %{fno-leading-underscore}\t%{g*} %{W*} %{w} %{pedantic*} "
         "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i "
         "%{!M:%{!MM:%{!E:%{!pipe:%g.mi}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} |\n",
         "%{!M:%{!MM:%{!E:tarn1obj %{!pipe:%g.mi} %1 \t\t   %{!Q:-quiet} -dumpbase %b.m %{d*} "
         "%{m*} %{a*}\t\t   %{g*} %{O*} %{W*} %{w} %{pedantic*} %{ansi} \t\t   %{traditional} "
         "%{v:-version} %{pg:-p} %{p} %{f*}     \t\t   -lang-objc %{gen-decls} \t\t   "
         "%{aux-info*} %{Qn:-fno-ident}\t\t   %{pg:%{fomit-frame-pointer:%e-pg and "
         "-fomit-frame-pointer are incompatible}}\t\t   %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o "
         "%{|!pipe:%g.s}} |\n              %{!S:as %a %Y\t\t      %{c:%W{o*}%{!o*:-o "
         "%w%b%O}}%{!c:-o %d%w%u%O}                      %{!pipe:%g.s} %A\n }}}}",
     }},
    {".mi", {"@objc-cpp-output"}},

    // Already preprocessed Objective-C: the compile-and-assemble piece of
    // "@objective-c" reading the input itself.
    {"@objc-cpp-output",
     {
         "%{!M:%{!MM:%{!E:tarn1obj %i %1 \t\t   %{!Q:-quiet} -dumpbase %b.m %{d*} %{m*} "
         "%{a*}\t\t   %{g*} %{O*} %{W*} %{w} %{pedantic*} %{ansi} \t\t   %{traditional} "
         "%{v:-version} %{pg:-p} %{p} %{f*}     \t\t   -lang-objc %{gen-decls} \t\t   "
         "%{aux-info*} %{Qn:-fno-ident}\t\t   %{pg:%{fomit-frame-pointer:%e-pg and "
         "-fomit-frame-pointer are incompatible}}\t\t   %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o "
         "%{|!pipe:%g.s}} |\n              ",
         "%{!S:as %a %Y\t\t      %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
         "%d%w%u%O}                      %{!pipe:%g.s} %A\n }}}}",
     }},
    {nullptr, {nullptr, nullptr, nullptr, nullptr}},
};
// Counts the entries that can match and leaves out the null entry that closes the table: the last
// real one, "@objc-cpp-output", has index 57, and index 58 holds the null suffix. A walk from the
// end therefore starts at n_default_compilers - 1. Each suffix line and each "@" language line
// counts as one entry, however many pieces its spec has, so a new language with two suffixes
// raises the number by three, while another piece inside an existing entry leaves it as it is.
const int n_default_compilers = 58;
// The array is declared without a size, so its length follows from the initialisers: 58 entries
// and the null one make 59, which must equal n_default_compilers + 1. An entry added or removed
// without changing the count stops the build here; otherwise a backward walk would start too early
// and miss the last entries, or start beyond them. Only the number is checked, not the order:
// ".cc" stands at index 1 as "#C++" and at index 29 as "@c++", and swapping the two would still
// compile but make the "not installed" entry win.
static_assert(sizeof default_compilers / sizeof default_compilers[0] == n_default_compilers + 1);

// Built-in values of the named specs; a specs file may replace any of them.
const char *const builtin_named_spec_values[n_builtin_named_specs] = {
    "",                                          // asm
    "",                                          // asm_final
    "",                                          // cpp
    "-fno-builtin",                              // tarn1
    "",                                          // tarn1plus
    "crtn.o%s",                                  // endfile
    "-t",                                        // link
    "-lc",                                       // lib
    "-lvek",                                     // libvek
    "%{compact:lcrt0.o%s} %{!compact:crt0.o%s}", // startfile
    "",                                          // switches_need_spaces
    "%{funsigned-char:-D__CHAR_UNSIGNED__}",     // signed_char
    "-Dmc6809 -DMC6809",                         // predefines
    "1",                                         // cross_compile
    nullptr,                                     // version
    builtin_multilib_tables.select,              // multilib
    builtin_multilib_tables.defaults,            // multilib_defaults
    builtin_multilib_tables.extra,               // multilib_extra
    builtin_multilib_tables.matches,             // multilib_matches
    "ldwrap",                                    // linker
};

// Run once after all inputs when linking is wanted; "%(linker)" inserts the
// link program's name.
const char *const default_link_command_spec =
    "%{!fsyntax-only:  %{!c:%{!M:%{!MM:%{!E:%{!S:%(linker) %l %X %{o*} %{A} %{d} %{e*} %{m} "
    "%{N} %{n} \t\t\t%{r} %{s} %{t} %{u*} %{x} %{z} %{Z}\t\t\t"
    "%{!A:%{!nostdlib:%{!nostartfiles:%S}}}\t\t\t%{static:} %{L*} %D %o\t\t\t"
    "%{!nostdlib:%{!nodefaultlibs:%G %L %G}}\t\t\t%{!A:%{!nostdlib:%{!nostartfiles:%E}}}\t\t\t"
    "%{T*}\t\t\t\n }}}}}}";

} // namespace vek
