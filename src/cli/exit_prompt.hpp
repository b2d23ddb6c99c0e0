// The pause at the end of every run, so that a console window opened for the run stays readable.
#pragma once

#include "cli/console.hpp"

namespace polyref::cli {

// Writes the prompt to the error stream and waits for one line of standard input (at most 3
// characters are taken; end of input ends the wait at once).
void exit_prompt(Console& console);

}  // namespace polyref::cli
