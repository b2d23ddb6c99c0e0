#include "front_end/error_stream.hpp"

#include <cstdio>
#include <string>

namespace polyref {

void write_error_text(std::string_view text) {
    std::string translated;
    translated.reserve(text.size() + 8);
    for (const char byte : text) {
        if (byte == '\n') {
            translated += '\r';
        }
        translated += byte;
    }
    (void)std::fwrite(translated.data(), 1, translated.size(), stderr);
    (void)std::fflush(stderr);
}

}  // namespace polyref
