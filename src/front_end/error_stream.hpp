// The console's error stream, written as a text stream: each line feed goes out as CR LF.
#pragma once

#include <string_view>

namespace polyref {

// Writes `text` at once, unbuffered; failures are ignored (there is nowhere left to report them).
void write_error_text(std::string_view text);

}  // namespace polyref
