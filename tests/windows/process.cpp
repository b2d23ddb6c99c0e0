#include "windows/process.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace polyref::windows_testing {

namespace {

std::filesystem::path own_folder() {
    std::wstring name(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return std::filesystem::path(name).parent_path();
}

// One argument as the C library and CommandLineToArgvW read it back: quoted, with the
// backslashes before a quote (or before the closing quote) doubled.
std::wstring quoted_argument(std::wstring_view argument) {
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        text += character;
        backslashes = 0;
    }
    text.append(backslashes * 2, L'\\');
    text += L'"';
    return text;
}

// A pipe whose one end the child inherits.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

Pipe make_pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Pipe pipe;
    if (::CreatePipe(&pipe.read, &pipe.write, &inheritable, 0) == 0) {
        throw std::runtime_error("CreatePipe failed");
    }
    (void)::SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

void close(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        (void)::CloseHandle(handle);
    }
    handle = nullptr;
}

std::string read_to_end(HANDLE pipe) {
    std::string bytes;
    char chunk[65536];
    DWORD count = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &count, nullptr) != 0 && count != 0) {
        bytes.append(chunk, count);
    }
    return bytes;
}

void write_all(HANDLE pipe, const std::string& bytes) {
    std::string_view left = bytes;
    while (!left.empty()) {
        DWORD count = 0;
        if (::WriteFile(pipe, left.data(), static_cast<DWORD>(left.size()), &count, nullptr) == 0) {
            return;
        }
        left.remove_prefix(count);
    }
}

struct Started {
    HANDLE process = nullptr;
    HANDLE input = nullptr;  // ours, when the child reads a pipe
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

Started start(const std::vector<std::wstring>& arguments, const std::filesystem::path& folder,
              InputKind kind) {
    Pipe input = make_pipe(true);
    Pipe output = make_pipe(false);
    Pipe error = make_pipe(false);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = kind == InputKind::nul
                     ? ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr)
                     : nullptr;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = kind == InputKind::pipe ? input.read : nul;
    startup.hStdOutput = output.write;
    startup.hStdError = error.write;

    const std::wstring program = polyref_exe().wstring();
    std::wstring command = quoted_argument(program);
    for (const std::wstring& argument : arguments) {
        command += L' ';
        command += quoted_argument(argument);
    }
    PROCESS_INFORMATION process{};
    // Without a console of its own: a console would stand in for a missing standard input.
    const BOOL started =
        ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                         nullptr, folder.wstring().c_str(), &startup, &process);
    close(input.read);
    close(output.write);
    close(error.write);
    close(nul);
    if (started == 0) {
        close(input.write);
        close(output.read);
        close(error.read);
        throw std::runtime_error("CreateProcessW failed");
    }
    close(process.hThread);
    if (kind != InputKind::pipe) {
        close(input.write);
    }
    return Started{process.hProcess, input.write, output.read, error.read};
}

unsigned long exit_status(HANDLE process) {
    (void)::WaitForSingleObject(process, 60000);
    DWORD status = 0xffffffff;
    (void)::GetExitCodeProcess(process, &status);
    return status;
}

}  // namespace

std::filesystem::path polyref_exe() {
    return (own_folder() / POLYREF_EXE_FROM_TESTS).lexically_normal();
}

std::filesystem::path source_folder() {
    return (own_folder() / POLYREF_SOURCE_FROM_TESTS).lexically_normal();
}

RunResult run_polyref(const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& folder, const std::string& input,
                      InputKind kind) {
    Started child = start(arguments, folder, kind);
    if (child.input != nullptr) {
        write_all(child.input, input);  // small: the pipe holds it all
        close(child.input);
    }
    RunResult result;
    std::thread output([&] { result.standard_output = read_to_end(child.output); });
    result.standard_error = read_to_end(child.error);
    output.join();
    result.status = exit_status(child.process);
    close(child.output);
    close(child.error);
    close(child.process);
    return result;
}

RunningPolyref::RunningPolyref(const std::vector<std::wstring>& arguments,
                               const std::filesystem::path& folder) {
    const Started child = start(arguments, folder, InputKind::pipe);
    process_ = child.process;
    input_ = child.input;
    output_ = child.output;
    error_ = child.error;
}

RunningPolyref::~RunningPolyref() {
    if (process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        (void)::TerminateProcess(process_, 255);
    }
    for (void** handle : {&process_, &input_, &output_, &error_}) {
        HANDLE open = *handle;
        close(open);
        *handle = nullptr;
    }
}

bool RunningPolyref::wait_for_prompt(std::chrono::milliseconds timeout) {
    constexpr std::string_view prompt = "Press <ENTER> to terminate...";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!standard_error_.ends_with(prompt)) {
        DWORD available = 0;
        if (::PeekNamedPipe(error_, nullptr, 0, nullptr, &available, nullptr) == 0) {
            return false;  // the program has ended without the prompt
        }
        if (available == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            ::Sleep(5);
            continue;
        }
        std::string chunk(available, '\0');
        DWORD count = 0;
        if (::ReadFile(error_, chunk.data(), available, &count, nullptr) == 0) {
            return false;
        }
        standard_error_.append(chunk, 0, count);
    }
    return true;
}

bool RunningPolyref::still_running_after(std::chrono::milliseconds time) {
    return ::WaitForSingleObject(process_, static_cast<DWORD>(time.count())) == WAIT_TIMEOUT;
}

RunResult RunningPolyref::finish(const std::string& reply) {
    HANDLE input = input_;
    write_all(input, reply);
    close(input);
    input_ = nullptr;
    RunResult result;
    standard_error_ += read_to_end(error_);
    result.standard_output = read_to_end(output_);
    result.standard_error = standard_error_;
    result.status = exit_status(process_);
    return result;
}

TemporaryFolder::TemporaryFolder() {
    static std::atomic<unsigned> made{0};
    path_ =
        std::filesystem::temp_directory_path() /
        ("polyref-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(made++));
    std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryFolder::write(const std::filesystem::path& name,
                                             const std::string& bytes) const {
    std::filesystem::path file = path_ / name;
    std::error_code made_already;  // or too long for std::filesystem: the test made it then
    std::filesystem::create_directories(file.parent_path(), made_already);
    HANDLE open = ::CreateFileW(long_form(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (open == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot write a test file");
    }
    write_all(open, bytes);
    close(open);
    return file;
}

std::optional<std::string> TemporaryFolder::read(const std::filesystem::path& name) const {
    return read_file_bytes(path_ / name);
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    HANDLE open = ::CreateFileW(long_form(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (open == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::string bytes = read_to_end(open);
    close(open);
    return bytes;
}

std::wstring long_form(const std::filesystem::path& path) {
    std::wstring given = path.wstring();
    if (given.starts_with(LR"(\\?\)")) {
        return given;
    }
    std::wstring full(32768, L'\0');
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length);
    if (full.starts_with(LR"(\\)")) {
        return LR"(\\?\UNC\)" + full.substr(2);
    }
    return LR"(\\?\)" + full;
}

}  // namespace polyref::windows_testing
