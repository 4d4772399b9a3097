# CMake toolchain file for vek, the C compiler driver of the Thomson 6809
# cross tool chain:
#
#   cmake -S . -B build -G Ninja --toolchain PREFIX/share/vek/vek-toolchain.cmake
#   cmake -S . -B build -G Ninja --toolchain ... -DVEK_TARGET=mo     # CMOC, Thomson MO
#
# It names vek as the C (and ASM) compiler of a generic (bare) 6809 system,
# makes CMake's checks build static libraries (they link nothing), says how
# vek writes dependency files, and identifies the compiler, so that
# target_compile_features(... c_std_99) and the C_STANDARD property work.
#
# VEK_TARGET picks the CMOC tool chain (examples/specs/cmoc.specs) and its
# target: to (Thomson TO), mo (Thomson MO) or usim (CMOC's simulator).
# Every compile, assembly and link then gets -mTARGET, and -specs=cmoc.specs
# unless vek already reads CMOC's specs as its machine specs (an install
# configured with -DVEK_MACHINE_SPECS=cmoc); VEK_SPECS names another specs
# file. Archives are made by lwar, programs are NAME.bin (NAME.srec for
# usim), usim runs the tests of a usim build (CMAKE_CROSSCOMPILING_EMULATOR),
# and C_STANDARD 90 or 99 adds no option, since CMOC takes no -std=.
# Without VEK_TARGET the built-in specs are used, as before.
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
set(VEK_TARGET "${VEK_TARGET}" CACHE STRING "CMOC target: to, mo or usim; empty for vek's built-in specs")
set(VEK_SPECS "${VEK_SPECS}" CACHE STRING "With VEK_TARGET: the specs file to pass (-specs=); empty to find out")
# try_compile projects read this file again: hand them the same vek, target
# and options (VEK_TARGET_FLAGS, worked out once below).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEK_EXECUTABLE VEK_TARGET VEK_SPECS
  VEK_TARGET_FLAGS VEK_TARGET_FLAGS_FOR VEK_LWAR VEK_USIM)

set(CMAKE_C_COMPILER "${VEK_EXECUTABLE}")
set(CMAKE_ASM_COMPILER "${VEK_EXECUTABLE}")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The compiler's identity, given here rather than guessed from the objects
# of a test program (the 6809 tool chain writes none CMake could read).
set(CMAKE_C_COMPILER_ID_RUN TRUE)
set(CMAKE_C_COMPILER_ID Vek)
set(CMAKE_ASM_COMPILER_ID Vek)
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
set(CMAKE_ASM_COMPILER_VERSION "${VEK_VERSION}")

# ---- The CMOC target ----------------------------------------------------
# Worked out again when the target, the specs file or vek changes.
set(_vek_for "${VEK_EXECUTABLE}|${VEK_TARGET}|${VEK_SPECS}")
if(VEK_TARGET AND NOT VEK_TARGET_FLAGS_FOR STREQUAL _vek_for)
  if(NOT VEK_TARGET MATCHES "^(to|mo|usim)$")
    message(FATAL_ERROR "vek-toolchain: VEK_TARGET must be to, mo or usim, not '${VEK_TARGET}'")
  endif()
  # vek_cmoc_answers(RESULT FLAGS...): whether vek with FLAGS preprocesses
  # for CMOC (CMOC's version macro defined), which also shows that it finds
  # the tool chain.
  function(vek_cmoc_answers result)
    execute_process(COMMAND "${VEK_EXECUTABLE}" ${ARGN} -dM -E -x c -
      INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(status EQUAL 0 AND out MATCHES "#define _CMOC_VERSION_ ")
      set(${result} TRUE PARENT_SCOPE)
    else()
      set(${result} FALSE PARENT_SCOPE)
      set(vek_cmoc_said "${err}" PARENT_SCOPE)
    endif()
  endfunction()
  set(_vek_flags "-m${VEK_TARGET}")
  if(VEK_SPECS)
    list(PREPEND _vek_flags "-specs=${VEK_SPECS}")
    vek_cmoc_answers(_vek_ok ${_vek_flags})
  else()
    vek_cmoc_answers(_vek_ok ${_vek_flags})
    if(NOT _vek_ok)
      list(PREPEND _vek_flags "-specs=cmoc.specs")
      vek_cmoc_answers(_vek_ok ${_vek_flags})
    endif()
  endif()
  if(NOT _vek_ok)
    string(REPLACE ";" " " _vek_shown "${_vek_flags}")
    message(FATAL_ERROR "vek-toolchain: VEK_TARGET=${VEK_TARGET}: `${VEK_EXECUTABLE} ${_vek_shown} -E` "
      "does not preprocess for CMOC (set VEK_SPECS to CMOC's specs file, or put the tool chain "
      "on PATH):\n${vek_cmoc_said}")
  endif()
  set(VEK_TARGET_FLAGS "${_vek_flags}" CACHE INTERNAL "What vek is given for VEK_TARGET")
  set(VEK_TARGET_FLAGS_FOR "${_vek_for}" CACHE INTERNAL "What VEK_TARGET_FLAGS were worked out for")
  # lwar makes the archives lwlink reads; usim runs a usim program. Each is
  # where vek finds it, else on PATH.
  foreach(_vek_tool lwar usim)
    string(TOUPPER "VEK_${_vek_tool}" _vek_var)
    execute_process(COMMAND "${VEK_EXECUTABLE}" ${_vek_flags} -print-prog-name=${_vek_tool}
      OUTPUT_VARIABLE _vek_found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${_vek_found}")
      find_program(_vek_found_${_vek_tool} ${_vek_tool} NO_CACHE)
      set(_vek_found "${_vek_found_${_vek_tool}}")
    endif()
    set(${_vek_var} "${_vek_found}" CACHE INTERNAL "The tool chain's ${_vek_tool}")
  endforeach()
  if(NOT VEK_LWAR)
    message(FATAL_ERROR "vek-toolchain: VEK_TARGET=${VEK_TARGET}: lwar not found (put LWTools' bin directory on PATH)")
  endif()
endif()

if(VEK_TARGET)
  # Every command that runs vek (compiles, assemblies, links, checks, and
  # compile_commands.json) names the target right after the compiler, so
  # that CMAKE_C_FLAGS and CMAKE_ASM_FLAGS stay the user's.
  string(REPLACE ";" " " CMAKE_C_COMPILER_ARG1 "${VEK_TARGET_FLAGS}")
  set(CMAKE_ASM_COMPILER_ARG1 "${CMAKE_C_COMPILER_ARG1}")
  set(CMAKE_AR "${VEK_LWAR}" CACHE FILEPATH "The archiver" FORCE)
  foreach(_vek_lang C ASM)
    set(CMAKE_${_vek_lang}_ARCHIVE_CREATE "<CMAKE_AR> --create <TARGET> <OBJECTS>")
    set(CMAKE_${_vek_lang}_ARCHIVE_APPEND "<CMAKE_AR> --add <TARGET> <OBJECTS>")
    set(CMAKE_${_vek_lang}_ARCHIVE_FINISH "")
  endforeach()
  if(VEK_TARGET STREQUAL "usim")
    set(VEK_PROGRAM_SUFFIX .srec)
    if(VEK_USIM)
      set(CMAKE_CROSSCOMPILING_EMULATOR "${VEK_USIM}")
    endif()
  else()
    set(VEK_PROGRAM_SUFFIX .bin)
  endif()
endif()

# C standards. With the built-in specs: ISO C90 by default, C99 on request;
# "orb" dialects are the ISO ones with vek's extensions. CMOC takes no -std=:
# it compiles its own dialect (C90 and parts of C99, no restrict).
set(CMAKE_C_EXTENSIONS_COMPUTED_DEFAULT OFF)
set(CMAKE_C_EXTENSIONS_DEFAULT OFF)
if(VEK_TARGET)
  set(CMAKE_C_STANDARD_COMPUTED_DEFAULT 99)
  set(CMAKE_C_STANDARD_DEFAULT 99)
  foreach(_vek_std 90 99)
    set(CMAKE_C${_vek_std}_STANDARD_COMPILE_OPTION "")
    set(CMAKE_C${_vek_std}_EXTENSION_COMPILE_OPTION "")
  endforeach()
  set(CMAKE_C99_COMPILE_FEATURES c_std_99 c_variadic_macros)
else()
  set(CMAKE_C_STANDARD_COMPUTED_DEFAULT 90)
  set(CMAKE_C_STANDARD_DEFAULT 90)
  set(CMAKE_C90_STANDARD_COMPILE_OPTION -std=c89)
  set(CMAKE_C90_EXTENSION_COMPILE_OPTION -std=orb89)
  set(CMAKE_C99_STANDARD_COMPILE_OPTION -std=c99)
  set(CMAKE_C99_EXTENSION_COMPILE_OPTION -std=orb99)
  set(CMAKE_C99_COMPILE_FEATURES c_std_99 c_restrict c_variadic_macros)
endif()
set(CMAKE_C90_COMPILE_FEATURES c_std_90 c_function_prototypes)
set(CMAKE_C_COMPILE_FEATURES ${CMAKE_C90_COMPILE_FEATURES} ${CMAKE_C99_COMPILE_FEATURES})

# Dependency files: make-style, beside the object, for make and Ninja (C
# only: an assembler source of the CMOC chain goes through no preprocessor).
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
if(NOT VEK_PROGRAM_SUFFIX)
  set(VEK_PROGRAM_SUFFIX "${VEK_EXECUTABLE_SUFFIX}")
endif()

# CMake's defaults for a generic system come after this file and would
# replace these: it is read again as the C and ASM rules override, after
# them.
set(CMAKE_EXECUTABLE_SUFFIX "${VEK_PROGRAM_SUFFIX}")
set(CMAKE_C_OUTPUT_EXTENSION .o)
set(CMAKE_ASM_OUTPUT_EXTENSION .o)
if(NOT CMAKE_USER_MAKE_RULES_OVERRIDE_C)
  set(CMAKE_USER_MAKE_RULES_OVERRIDE_C "${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT CMAKE_USER_MAKE_RULES_OVERRIDE_ASM)
  set(CMAKE_USER_MAKE_RULES_OVERRIDE_ASM "${CMAKE_CURRENT_LIST_FILE}")
endif()
