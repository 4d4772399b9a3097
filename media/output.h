// Reading an input whole, and replacing an output whole: the new bytes go
// to a temporary file beside the output, which is renamed into place once
// complete, so that a failure or an interrupt leaves no partial medium and
// an existing file is either kept or replaced at once.
#pragma once

#include <string>

#include "media/media.h"

namespace vek {

// A message, or empty when `out` holds the file.
std::string read_whole_file(const std::string &path, bytes &out);
// Writes `data` as `path`; refuses a `path` that is a symbolic link. A
// message, or empty.
std::string replace_file(const std::string &path, const bytes &data);

} // namespace vek
