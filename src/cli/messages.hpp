// The message catalogue: every text the program shows, and the "path:line:column " prefix.
#pragma once

#include <string>
#include <string_view>

#include "polyref/polyref.hpp"

namespace polyref::cli {

// The message of a failed conversion of `input_path` into `output_path`, as the error stream
// shows it (line feeds still bare: the console writes them as CR LF).
std::string format_message(const Error& error, std::string_view input_path,
                           std::string_view output_path);

// The exit prompt, with the line feed in front of it.
inline constexpr std::string_view exit_prompt_text = "\nPress <ENTER> to terminate...";

}  // namespace polyref::cli
