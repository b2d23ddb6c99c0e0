// A console held in memory: keeps what the run writes to the error stream and serves the bytes
// the exit prompt reads, noting when the first of them was asked for. Free of GTest, so the fuzz
// targets can link it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/console.hpp"

namespace polyref::testing {

class MemoryConsole : public cli::Console {
  public:
    // `input` is what standard input holds before its end.
    explicit MemoryConsole(std::string input = "\n") : input_(std::move(input)) {}

    void write_error(std::string_view bytes) override;
    int read_input_byte() override;

    // A fault of the error stream: its write number `write` (0-based) takes only `amount` bytes
    // (fewer than offered), and with `broken` (a reader gone) every later write takes nothing.
    // The program cannot tell: everything else it does must stay the same.
    void set_error_fault(std::size_t write, std::size_t amount, bool broken);
    // The bytes the error stream took; error_text() keeps every byte offered.
    const std::string& delivered_text() const { return delivered_; }

    // Everything written to the error stream.
    const std::string& error_text() const { return error_; }
    // How many times standard input was asked for a byte (the end included).
    std::size_t input_requests() const { return requests_; }
    // The bytes of standard input taken.
    std::size_t input_taken() const { return next_; }
    // The length of the error text when standard input was first asked for a byte.
    std::size_t error_size_at_first_request() const { return error_at_first_request_; }
    // Whether anything was written to the error stream after standard input was first read.
    bool wrote_after_reading() const { return wrote_after_reading_; }
    std::size_t error_writes() const { return writes_; }

  private:
    std::string input_;
    std::size_t next_ = 0;
    std::string error_;
    std::size_t requests_ = 0;
    std::size_t writes_ = 0;
    std::size_t error_at_first_request_ = 0;
    bool wrote_after_reading_ = false;
    std::string delivered_;
    std::size_t fault_write_ = static_cast<std::size_t>(-1);
    std::size_t fault_amount_ = 0;
    bool fault_breaks_ = false;
};

}  // namespace polyref::testing
