// The console a run talks to: its error stream and the standard input the exit prompt reads.
#pragma once

#include <string_view>

namespace polyref::cli {

class Console {
  public:
    Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    virtual ~Console() = default;

    // Writes bytes to the error stream as they are, at once; failures are ignored.
    virtual void write_error(std::string_view bytes) = 0;
    // The next byte of standard input, taken without reading ahead; -1 at its end or on an error.
    virtual int read_input_byte() = 0;
};

}  // namespace polyref::cli
