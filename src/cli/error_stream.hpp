// The console's error stream, written as a text stream: each line feed goes out as CR LF.
#pragma once

#include <string_view>

#include "cli/console.hpp"

namespace polyref::cli {

// Writes `text` at once with its line feeds as CR LF; failures are ignored (there is nowhere
// left to report them).
void write_error_text(Console& console, std::string_view text);

}  // namespace polyref::cli
