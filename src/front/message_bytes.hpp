// A message as the command line's error stream writes it: a text stream, so each line feed goes
// out as CR LF. Every front end that shows the command line's exact bytes uses this.
#pragma once

#include <string>
#include <string_view>

namespace polyref::front {

// `text` with each line feed written as CR LF (a CR already there stays, as the console's text
// mode would leave it).
std::string message_bytes(std::string_view text);

}  // namespace polyref::front
