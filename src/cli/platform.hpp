// What the operating system gives the command line: its standard streams, arguments, files and
// console. One source file implements it for each platform.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/console.hpp"
#include "cli/file_system.hpp"

namespace polyref::cli {

// Makes the standard streams safe to use before any file is opened; false when they cannot be,
// and the program must not run.
bool prepare_standard_streams();

// The arguments after the program name, in UTF-8.
std::vector<std::string> command_line_arguments(int argc, char** argv);

std::unique_ptr<FileSystem> make_system_file_system();
std::unique_ptr<Console> make_system_console();

}  // namespace polyref::cli
