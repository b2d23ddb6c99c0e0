// What a whole run of the command line must have done, worked out file by file with the
// reference converter from the files as they were laid out and the faults as they landed (the
// fault file system's log says which call failed, after how many bytes). Free of GTest, so the
// fuzz targets can link it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fault_file_system.hpp"
#include "support/memory_console.hpp"

namespace polyref::testing {

// The output path of an input: the extension of the last component replaced by ".html", or
// ".html" appended. Written apart from the program's own.
std::string expected_output_path(std::string_view input_path);

// The bytes of standard input the exit prompt takes from `input`: one line of at most three
// characters, a CR LF pair being one line end.
std::size_t expected_prompt_reply(std::string_view input);

struct RunRecord {
    std::vector<std::string> arguments;
    const FaultFileSystem* before = nullptr;  // the files as laid out, before the run
    const FaultFileSystem* after = nullptr;   // the same after the run, with its call log
    const MemoryConsole* console = nullptr;
    std::string standard_input;  // what the console held
    int status = 0;
};

// How the run departs from what it must have done; empty when it does not.
std::string check_run(const RunRecord& run);

}  // namespace polyref::testing
