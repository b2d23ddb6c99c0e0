// Running the built polyref binary as a user would, and temporary folders to run it in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace polyref::testing {

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string standard_output;
    std::string standard_error;
};

struct RunOptions {
    std::filesystem::path working_directory;
    // Bytes given on standard input, then end of input; nullopt closes standard input instead.
    std::optional<std::string> standard_input = std::string("\n");
};

// Runs `program` (by default the polyref binary under test) with `arguments`.
RunResult run_binary(const std::vector<std::string>& arguments, const RunOptions& options,
                     const std::string& program = POLYREF_BINARY);

// A fresh empty folder, removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to the file `name` in the folder and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;
    // The bytes of the file `name`, or nullopt when there is no such file.
    std::optional<std::string> read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// The bytes of a file, or nullopt when it cannot be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace polyref::testing
