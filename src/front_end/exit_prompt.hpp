// The pause at the end of every run, so that a console window opened for the run stays readable.
#pragma once

namespace polyref {

// Writes "\nPress <ENTER> to terminate..." to the error stream and waits for one line of
// standard input (at most 3 characters are taken; end of input ends the wait at once).
void exit_prompt();

}  // namespace polyref
