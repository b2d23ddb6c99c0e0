#include "cli/error_stream.hpp"

#include <string>

namespace polyref::cli {

void write_error_text(Console& console, std::string_view text) {
    std::string translated;
    translated.reserve(text.size() + 8);
    for (const char byte : text) {
        if (byte == '\n') {
            translated += '\r';
        }
        translated += byte;
    }
    console.write_error(translated);
}

}  // namespace polyref::cli
