// The command line on Windows: names in UTF-8 inside, UTF-16 at every Win32 call, and handles
// read and written as raw bytes (the program writes its own CR LF).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/platform.hpp"

namespace polyref::cli {

namespace {

// The most one ReadFile or WriteFile call is given (their counts are 32-bit).
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

// UTF-8 to UTF-16; a byte that is no part of a valid sequence becomes U+FFFD.
std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    (void)::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    (void)::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr,
                                nullptr);
    return bytes;
}

// The path handed to Win32. Calls refuse a path of MAX_PATH characters or more unless it has the
// \\?\ form, which must be absolute and is taken literally: a long path is made absolute and
// given that form, a short one is left as typed so that device names (NUL, CON) and the usual
// clean-up of trailing dots and spaces keep working.
std::wstring system_path(std::string_view path) {
    std::wstring wide = widen(path);
    if (wide.starts_with(LR"(\\?\)")) {
        return wide;
    }
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0 || needed < MAX_PATH) {  // needed counts the terminating null
        return wide;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return wide;
    }
    full.resize(length);
    if (full.starts_with(LR"(\\.\)")) {
        return full;  // a device
    }
    if (full.starts_with(LR"(\\)")) {
        return LR"(\\?\UNC\)" + full.substr(2);  // \\server\share\...
    }
    return LR"(\\?\)" + full;
}

struct FileIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The volume serial number and file index of an open file, and its size when asked; false for
// what has none (pipes, consoles, devices).
bool identify(HANDLE file, FileIdentity& identity, std::uint64_t* size = nullptr) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(file, &information) == 0) {
        return false;
    }
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                information.nFileIndexLow};
    if (size != nullptr) {
        *size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    }
    return true;
}

class WindowsFileSystem final : public FileSystem {
  public:
    WindowsFileSystem() = default;
    WindowsFileSystem(const WindowsFileSystem&) = delete;
    WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;
    ~WindowsFileSystem() override {
        for (HANDLE file : open_) {
            if (file != INVALID_HANDLE_VALUE) {
                (void)::CloseHandle(file);
            }
        }
    }

    bool same_name(const std::string& input, const std::string& output) override {
        if (input == output) {
            return true;
        }
        // Opened for their identity only (no access asked, folders too), so nothing is refused
        // for sharing and nothing is created.
        auto open = [](const std::string& path) {
            return ::CreateFileW(system_path(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        };
        HANDLE first = open(input);
        if (first == INVALID_HANDLE_VALUE) {
            return false;
        }
        HANDLE second = open(output);
        bool same = false;
        if (second != INVALID_HANDLE_VALUE) {
            same = same_file_handles(first, second);
            (void)::CloseHandle(second);
        }
        (void)::CloseHandle(first);
        return same;
    }

    FileHandle open_input(const std::string& path) override {
        // Others may write and delete meanwhile, as on POSIX; FILE_SHARE_WRITE also lets the
        // output open when it is this file under another name, for check_output to refuse it.
        // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
        HANDLE file = ::CreateFileW(system_path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return no_file;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (::GetFileInformationByHandle(file, &information) != 0 &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            (void)::CloseHandle(file);
            return no_file;
        }
        return keep(file);
    }

    FileHandle open_output(const std::string& path) override {
        // OPEN_ALWAYS: created if need be, not emptied, since it may still turn out to be the
        // input.
        HANDLE file = ::CreateFileW(system_path(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file == INVALID_HANDLE_VALUE ? no_file : keep(file);
    }

    OutputState check_output(FileHandle input, FileHandle output) override {
        FileIdentity one;
        FileIdentity other;
        std::uint64_t size = 0;
        if (identify(handle(input), one) && identify(handle(output), other, &size)) {
            if (one == other) {
                return OutputState::input;
            }
            return ::GetFileType(handle(output)) == FILE_TYPE_DISK && size > 0
                       ? OutputState::holds_bytes
                       : OutputState::empty;
        }
        // Pipes, consoles and devices have no identity and nothing to empty; two disk files that
        // cannot be told apart are refused rather than risk emptying the input.
        return ::GetFileType(handle(input)) == FILE_TYPE_DISK &&
                       ::GetFileType(handle(output)) == FILE_TYPE_DISK
                   ? OutputState::input
                   : OutputState::empty;
    }

    bool truncate(FileHandle file) override {
        HANDLE open = handle(file);
        return ::SetFilePointerEx(open, LARGE_INTEGER{}, nullptr, FILE_BEGIN) != 0 &&
               ::SetEndOfFile(open) != 0;
    }

    std::ptrdiff_t read(FileHandle file, unsigned char* into, std::size_t capacity) override {
        DWORD count = 0;
        const auto asked = static_cast<DWORD>(std::min(capacity, largest_transfer));
        if (::ReadFile(handle(file), into, asked, &count, nullptr) == 0) {
            // A pipe whose writer has gone has simply ended.
            return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        }
        return static_cast<std::ptrdiff_t>(count);
    }

    bool write(FileHandle file, const unsigned char* bytes, std::size_t size) override {
        while (size != 0) {
            DWORD count = 0;
            const auto asked = static_cast<DWORD>(std::min(size, largest_transfer));
            if (::WriteFile(handle(file), bytes, asked, &count, nullptr) == 0 || count == 0) {
                return false;
            }
            bytes += count;
            size -= count;
        }
        return true;
    }

    bool close(FileHandle file) override {
        HANDLE open = handle(file);
        open_[static_cast<std::size_t>(file)] = INVALID_HANDLE_VALUE;
        return ::CloseHandle(open) != 0;
    }

  private:
    static bool same_file_handles(HANDLE first, HANDLE second) {
        FileIdentity one;
        FileIdentity other;
        return identify(first, one) && identify(second, other) && one == other;
    }

    // A run holds at most two files at once: the slots are reused, never searched long.
    FileHandle keep(HANDLE file) {
        auto slot = std::find(open_.begin(), open_.end(), INVALID_HANDLE_VALUE);
        if (slot == open_.end()) {
            open_.push_back(file);
            return static_cast<FileHandle>(open_.size() - 1);
        }
        *slot = file;
        return static_cast<FileHandle>(slot - open_.begin());
    }

    [[nodiscard]] HANDLE handle(FileHandle file) const {
        return open_[static_cast<std::size_t>(file)];
    }

    std::vector<HANDLE> open_;
};

// A standard handle, or nullptr when the process was started without it.
HANDLE standard_handle(DWORD which) {
    HANDLE handle = ::GetStdHandle(which);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

class WindowsConsole final : public Console {
  public:
    void write_error(std::string_view bytes) override {
        HANDLE error = standard_handle(STD_ERROR_HANDLE);
        if (error == nullptr) {
            return;
        }
        DWORD mode = 0;
        if (::GetConsoleMode(error, &mode) != 0) {
            // A console shows text, not bytes: given as UTF-16 it shows every file name right,
            // whatever the console's code page.
            const std::wstring text = widen(bytes);
            std::wstring_view left = text;
            while (!left.empty()) {
                DWORD count = 0;
                const auto asked = static_cast<DWORD>(std::min<std::size_t>(left.size(), 8192));
                if (::WriteConsoleW(error, left.data(), asked, &count, nullptr) == 0 ||
                    count == 0) {
                    return;
                }
                left.remove_prefix(count);
            }
            return;
        }
        // Files and pipes get the bytes as they are, CR LF included.
        while (!bytes.empty()) {
            DWORD count = 0;
            const auto asked = static_cast<DWORD>(std::min(bytes.size(), largest_transfer));
            if (::WriteFile(error, bytes.data(), asked, &count, nullptr) == 0 || count == 0) {
                return;
            }
            bytes.remove_prefix(count);
        }
    }

    int read_input_byte() override {
        HANDLE input = standard_handle(STD_INPUT_HANDLE);
        if (input == nullptr) {
            return -1;
        }
        // One byte at a time, so that nothing beyond the reply is taken from a shared input. A
        // console hands over the line typed (ending in CR LF) once Enter is pressed, and keeps
        // the rest of it for the next call.
        unsigned char byte = 0;
        DWORD count = 0;
        if (::ReadFile(input, &byte, 1, &count, nullptr) == 0 || count != 1) {
            return -1;
        }
        return byte;
    }
};

}  // namespace

bool prepare_standard_streams() {
    // A file on a drive without a disc is reported as not opened, without a system dialog.
    (void)::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The console goes through handles, but the C library's streams must not translate line ends
    // either, should anything write through them.
    (void)::_setmode(::_fileno(stdin), _O_BINARY);
    (void)::_setmode(::_fileno(stderr), _O_BINARY);
    // Unlike a POSIX descriptor, a missing standard handle is never taken by a file opened
    // later: there is nothing to reserve.
    return true;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    // argv is in the ANSI code page, which holds every file name only where the manifest's UTF-8
    // code page is honoured (Windows 10 1903 and later, Wine); the wide command line holds them
    // on every version. It is split as the C library splits argv (but for a
    // doubled quote inside quotes).
    int count = 0;
    wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return {argv + (argc > 0 ? 1 : 0), argv + argc};
    }
    std::vector<std::string> arguments;
    for (int index = 1; index < count; ++index) {
        arguments.push_back(narrow(wide[index]));
    }
    (void)::LocalFree(static_cast<HLOCAL>(wide));
    return arguments;
}

std::unique_ptr<FileSystem> make_system_file_system() {
    return std::make_unique<WindowsFileSystem>();
}

std::unique_ptr<Console> make_system_console() {
    return std::make_unique<WindowsConsole>();
}

}  // namespace polyref::cli
