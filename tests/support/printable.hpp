// Bytes shown so that a failing case can be pasted back as a C++ literal.
#pragma once

#include <string>
#include <string_view>

namespace polyref::testing {

inline std::string printable(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte == '"') {
            text += '\\';
            text += c;
        } else if (byte >= 32 && byte < 127) {
            text += c;
        } else {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
            text += "\"\"";  // so that a following hex digit is not swallowed
        }
    }
    return text;
}

}  // namespace polyref::testing
