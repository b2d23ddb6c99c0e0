#include "support/memory_console.hpp"

#include <algorithm>

namespace polyref::testing {

void MemoryConsole::write_error(std::string_view bytes) {
    const std::size_t write = writes_++;
    if (requests_ > 0) {
        wrote_after_reading_ = true;
    }
    error_.append(bytes);
    if (write < fault_write_) {
        delivered_.append(bytes);
    } else if (write == fault_write_) {
        delivered_.append(bytes.substr(0, std::min(fault_amount_, bytes.size() - 1)));
    } else if (!fault_breaks_) {
        delivered_.append(bytes);
    }
}

void MemoryConsole::set_error_fault(std::size_t write, std::size_t amount, bool broken) {
    fault_write_ = write;
    fault_amount_ = amount;
    fault_breaks_ = broken;
}

int MemoryConsole::read_input_byte() {
    if (requests_++ == 0) {
        error_at_first_request_ = error_.size();
    }
    if (next_ >= input_.size()) {
        return -1;
    }
    return static_cast<unsigned char>(input_[next_++]);
}

}  // namespace polyref::testing
