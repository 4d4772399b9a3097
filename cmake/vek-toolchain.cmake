# CMake toolchain file for vek, the C compiler driver of the Thomson 6809
# cross tool chain:
#
#   cmake -S . -B build -G Ninja --toolchain PREFIX/share/vek/vek-toolchain.cmake
#
# It names vek as the C compiler of a generic (bare) 6809 system, makes
# CMake's checks build static libraries (they link nothing), says how vek
# writes dependency files, and identifies the compiler, so that
# target_compile_features(... c_std_99) and the C_STANDARD property work.
#
# vek is looked for beside this file's installed place (PREFIX/bin/vek for
# PREFIX/share/vek/vek-toolchain.cmake); set VEK_EXECUTABLE to use another,
# such as the one in a build tree:
#
#   cmake ... --toolchain cmake/vek-toolchain.cmake -DVEK_EXECUTABLE=/src/vek/build/vek
#
# vek finds its tools itself (see `vek -print-search-dirs`); give it a tool
# directory through the environment (VEK_EXEC_PREFIX) or CMAKE_C_FLAGS (-B).

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR 6809)

if(NOT VEK_EXECUTABLE)
  get_filename_component(_vek_prefix "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
  set(VEK_EXECUTABLE "${_vek_prefix}/bin/vek")
endif()
set(VEK_EXECUTABLE "${VEK_EXECUTABLE}" CACHE FILEPATH "The vek compiler driver")
# try_compile projects read this file again: hand them the same vek.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEK_EXECUTABLE)

set(CMAKE_C_COMPILER "${VEK_EXECUTABLE}")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The compiler's identity, given here rather than guessed from the objects
# of a test program (the 6809 tool chain writes none CMake could read).
set(CMAKE_C_COMPILER_ID_RUN TRUE)
set(CMAKE_C_COMPILER_ID Vek)
if(NOT DEFINED CACHE{VEK_VERSION})
  execute_process(COMMAND "${VEK_EXECUTABLE}" -dumpversion
    OUTPUT_VARIABLE _vek_version OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _vek_status ERROR_QUIET)
  if(NOT _vek_status EQUAL 0)
    message(FATAL_ERROR "vek-toolchain: cannot run ${VEK_EXECUTABLE} (set VEK_EXECUTABLE)")
  endif()
  set(VEK_VERSION "${_vek_version}" CACHE INTERNAL "vek -dumpversion")
endif()
set(CMAKE_C_COMPILER_VERSION "${VEK_VERSION}")

# C standards: ISO C90 by default, C99 on request; "orb" dialects are the
# ISO ones with vek's extensions.
set(CMAKE_C_STANDARD_COMPUTED_DEFAULT 90)
set(CMAKE_C_EXTENSIONS_COMPUTED_DEFAULT OFF)
set(CMAKE_C_STANDARD_DEFAULT 90)
set(CMAKE_C_EXTENSIONS_DEFAULT OFF)
set(CMAKE_C90_STANDARD_COMPILE_OPTION -std=c89)
set(CMAKE_C90_EXTENSION_COMPILE_OPTION -std=orb89)
set(CMAKE_C99_STANDARD_COMPILE_OPTION -std=c99)
set(CMAKE_C99_EXTENSION_COMPILE_OPTION -std=orb99)
set(CMAKE_C90_COMPILE_FEATURES c_std_90 c_function_prototypes)
set(CMAKE_C99_COMPILE_FEATURES c_std_99 c_restrict c_variadic_macros)
set(CMAKE_C_COMPILE_FEATURES ${CMAKE_C90_COMPILE_FEATURES} ${CMAKE_C99_COMPILE_FEATURES})

# Dependency files: make-style, beside the object, for make and Ninja.
set(CMAKE_DEPFILE_FLAGS_C "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_C_DEPFILE_FORMAT gcc)
set(CMAKE_C_DEPENDS_USE_COMPILER TRUE)
set(CMAKE_NINJA_DEPTYPE_C gcc)

# A vek built for DOS conventions (';' between directories) names a program
# without a suffix NAME.exe: tell CMake, so that it looks for that file.
if(NOT DEFINED CACHE{VEK_EXECUTABLE_SUFFIX})
  execute_process(COMMAND "${VEK_EXECUTABLE}" -print-search-dirs
    OUTPUT_VARIABLE _vek_dirs ERROR_QUIET)
  if(_vek_dirs MATCHES "\nprograms: [^\n]*;")
    set(VEK_EXECUTABLE_SUFFIX .exe CACHE INTERNAL "What vek adds to a program's name")
  else()
    set(VEK_EXECUTABLE_SUFFIX "" CACHE INTERNAL "What vek adds to a program's name")
  endif()
endif()

# CMake's defaults for a generic system come after this file and would
# replace these two: it is read again as the C rules override, after them.
set(CMAKE_EXECUTABLE_SUFFIX "${VEK_EXECUTABLE_SUFFIX}")
set(CMAKE_C_OUTPUT_EXTENSION .o)
if(NOT CMAKE_USER_MAKE_RULES_OVERRIDE_C)
  set(CMAKE_USER_MAKE_RULES_OVERRIDE_C "${CMAKE_CURRENT_LIST_FILE}")
endif()
