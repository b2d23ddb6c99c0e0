// The files a run touches, behind one narrow interface: the operating system's for the program,
// one that injects faults for tests.
#pragma once

#include <cstddef>
#include <string>

namespace polyref::cli {

// A file opened by a FileSystem; negative for none.
using FileHandle = int;
inline constexpr FileHandle no_file = -1;

class FileSystem {
  public:
    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    virtual ~FileSystem() = default;

    // Whether two names name one existing file (the same text, links, other spellings). Only
    // chooses the message given before anything is opened; same_file decides on the open files.
    virtual bool same_name(const std::string& input, const std::string& output) = 0;
    // Opens an existing file for reading; no_file when it cannot be opened or is a directory.
    virtual FileHandle open_input(const std::string& path) = 0;
    // Opens a file for writing, creating it if need be, without emptying it; no_file on failure.
    virtual FileHandle open_output(const std::string& path) = 0;
    // Whether two open files are one (device and inode; volume and file index). True as well when
    // it cannot tell: the output is emptied next, and it must never be the input.
    virtual bool same_file(FileHandle input, FileHandle output) = 0;
    // Empties an open output file (a no-op for devices and pipes); false on failure.
    virtual bool truncate(FileHandle file) = 0;
    // Reads up to `capacity` bytes: how many, 0 at the end, -1 on an error.
    virtual std::ptrdiff_t read(FileHandle file, unsigned char* into, std::size_t capacity) = 0;
    // Writes all `size` bytes; false if they could not all be written.
    virtual bool write(FileHandle file, const unsigned char* bytes, std::size_t size) = 0;
    // Closes the file; false when bytes written could not be stored.
    virtual bool close(FileHandle file) = 0;
};

}  // namespace polyref::cli
