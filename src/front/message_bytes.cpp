#include "front/message_bytes.hpp"

namespace polyref::front {

std::string message_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (const char byte : text) {
        if (byte == '\n') {
            bytes += '\r';
        }
        bytes += byte;
    }
    return bytes;
}

}  // namespace polyref::front
