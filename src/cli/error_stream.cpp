#include "cli/error_stream.hpp"

#include "front/message_bytes.hpp"

namespace polyref::cli {

void write_error_text(Console& console, std::string_view text) {
    console.write_error(front::message_bytes(text));
}

}  // namespace polyref::cli
