// Running the built polyref binary as a user would, and temporary folders to run it in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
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
    // When not -1, the child's standard input is this descriptor (shared with the caller, file
    // offset included) and `standard_input` is not used.
    int standard_input_descriptor = -1;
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

// The binary started with standard input held open by the test, for runs that must be watched
// while they wait at the prompt. Standard output and the error stream go to pipes; whatever they
// hold beyond a pipe's capacity (64 KiB) before finish() would stall the child.
class RunningBinary {
  public:
    RunningBinary(const std::vector<std::string>& arguments,
                  const std::filesystem::path& working_directory,
                  const std::string& program = POLYREF_BINARY);
    ~RunningBinary();  // ends and reaps the child if it still runs
    RunningBinary(const RunningBinary&) = delete;
    RunningBinary& operator=(const RunningBinary&) = delete;

    // Reads the error stream until it ends with the prompt. False when the stream ends or the
    // timeout passes first.
    bool wait_for_prompt(std::chrono::milliseconds timeout);
    // The error stream read so far.
    const std::string& error_so_far() const { return standard_error_; }
    // True while the child has not exited.
    bool running();
    // The peak resident memory of the running program in KiB (VmHWM). Unlike the ru_maxrss of a
    // forked child, it does not count the test process's pages held before the exec.
    long peak_resident_kib() const;
    // Gives `reply` on standard input, closes it, and collects the run.
    RunResult finish(const std::string& reply);

  private:
    pid_t child_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string standard_error_;
    std::optional<int> exit_status_;
};

// Creates a FIFO at `path`; throws when it cannot.
void make_fifo(const std::filesystem::path& path);

// Opens the FIFO at `path` for writing (blocking descriptor, close-on-exec) once a reader has it
// open; -1 when no reader comes within `timeout`. Never blocks beyond the timeout, so a test whose
// program never opens the FIFO fails instead of hanging.
int open_fifo_for_writing(const std::filesystem::path& path, std::chrono::milliseconds timeout);

// Writes all of `bytes` to `descriptor`; false on an error (a reader gone, for instance).
bool write_all(int descriptor, const char* bytes, std::size_t size);

}  // namespace polyref::testing
