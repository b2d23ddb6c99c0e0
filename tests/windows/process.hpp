// Running polyref.exe as Explorer or a console runs it: a command line of quoted arguments, a
// working folder, and standard handles that are pipes of the test's, a device, or missing.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace polyref::windows_testing {

// The program under test, found from the test program's own place.
std::filesystem::path polyref_exe();
// The source tree (for the example page).
std::filesystem::path source_folder();

struct RunResult {
    unsigned long status = 0xffffffff;
    std::string standard_output;
    std::string standard_error;
};

// What the program finds as its standard input.
enum class InputKind {
    pipe,     // the given bytes, then the end of the pipe
    nul,      // the NUL device
    missing,  // no handle at all
};

// Runs polyref.exe with `arguments` in `folder` and waits for it to end.
RunResult run_polyref(const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& folder, const std::string& input = "\r\n",
                      InputKind kind = InputKind::pipe);

// polyref.exe started with its standard input held open, to be watched at the prompt.
class RunningPolyref {
  public:
    RunningPolyref(const std::vector<std::wstring>& arguments, const std::filesystem::path& folder);
    ~RunningPolyref();
    RunningPolyref(const RunningPolyref&) = delete;
    RunningPolyref& operator=(const RunningPolyref&) = delete;

    // Reads the error stream until it ends with the prompt; false when it ends or time runs out.
    bool wait_for_prompt(std::chrono::milliseconds timeout);
    const std::string& error_so_far() const { return standard_error_; }
    // Whether the program is still running after waiting `time` for it to end.
    bool still_running_after(std::chrono::milliseconds time);
    // Gives `reply`, closes standard input and collects the run.
    RunResult finish(const std::string& reply);

  private:
    void* process_ = nullptr;
    void* input_ = nullptr;
    void* output_ = nullptr;
    void* error_ = nullptr;
    std::string standard_error_;
};

// A fresh empty folder in the temporary folder, removed with everything in it at the end.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `name` (folders made as needed) and returns its path.
    std::filesystem::path write(const std::filesystem::path& name, const std::string& bytes) const;
    // The bytes of `name`, or nullopt when it cannot be read.
    std::optional<std::string> read(const std::filesystem::path& name) const;

  private:
    std::filesystem::path path_;
};

// The bytes of a file, or nullopt when it cannot be read (long paths included).
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// `path` in the \\?\ form that Win32 takes at any length.
std::wstring long_form(const std::filesystem::path& path);

}  // namespace polyref::windows_testing
