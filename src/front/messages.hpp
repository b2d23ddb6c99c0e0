// The message catalogue: the text of every error, after its "path:line:column " prefix, as the
// command line prints it and every other front end shows it.
#pragma once

#include <string>
#include <string_view>

#include "polyref/polyref.hpp"

namespace polyref::front {

// The message of a failed conversion of `input_path` into `output_path`, as the error stream
// shows it (line feeds still bare: the console writes them as CR LF).
std::string format_message(const Error& error, std::string_view input_path,
                           std::string_view output_path);

// The same message without its "path:line:column " prefix, as editors show it beside the place.
std::string describe_error(const Error& error, std::string_view input_path,
                           std::string_view output_path);

}  // namespace polyref::front
