// The pause at the end of every run, so that a console window opened for the run stays readable.
#pragma once

#include <string_view>

#include "cli/console.hpp"

namespace polyref::cli {

// The exit prompt, with the line feed in front of it.
inline constexpr std::string_view exit_prompt_text = "\nPress <ENTER> to terminate...";

// Writes the prompt to the error stream and waits for one line of standard input (at most 3
// characters are taken; end of input ends the wait at once).
void exit_prompt(Console& console);

}  // namespace polyref::cli
