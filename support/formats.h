// Structure checks of the files the 6809 tools write: LWOBJ16 objects
// (lwasm), DECB binaries and S-records (lwlink), dependency files (cpp). Those tools exit 0 when
// they could not write their output (a full file system), so only the file
// itself tells whether it is whole: each check accepts a complete file and
// refuses every proper prefix of one, and garbage. Pure functions over the
// bytes; the driver and the link checker read the files.
#pragma once

#include <cstddef>

namespace vek {

// makedeps: a dependency file as the preprocessor writes it (one rule,
// its lines continued by backslashes); makedeps_mp: the same with -MP, a
// target of its own for every prerequisite but the first.
enum class file_format { lwobj, decb, srec, makedeps, makedeps_mp };

// The format of that name ("lwobj", "decb", "srec", "makedeps",
// "makedeps-mp"); false for any other.
bool format_named(const char *name, size_t length, file_format *format);
// What a file of the format is called in a message ("LWOBJ16 object", ...).
const char *format_description(file_format format);

// Null when data[0, size) is one complete file of the format; else what is
// wrong with it, for a message ("it ends inside a section", ...).
const char *format_fault(file_format format, const unsigned char *data, size_t size);

} // namespace vek
