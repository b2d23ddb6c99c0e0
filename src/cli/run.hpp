// Everything the program does but owning the process: converts each named file into its .html
// twin, reports the first error, and ends with the exit prompt.
#pragma once

#include <span>
#include <string>

#include "cli/console.hpp"
#include "cli/file_system.hpp"
#include "front/output_path.hpp"

namespace polyref::cli {

// Runs the command line with `arguments` (the program name left out), and returns the exit
// status: 0 when every file converted, 1 after an error.
int run(std::span<const std::string> arguments, FileSystem& files, Console& console,
        front::PathStyle style = front::native_path_style);

}  // namespace polyref::cli
