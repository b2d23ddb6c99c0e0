#include "support/memory_console.hpp"

namespace polyref::testing {

void MemoryConsole::write_error(std::string_view bytes) {
    ++writes_;
    if (requests_ > 0) {
        wrote_after_reading_ = true;
    }
    error_.append(bytes);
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
