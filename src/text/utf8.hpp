// UTF-8 encoding of one code point.
#pragma once

#include <cstddef>
#include <string>

namespace polyref::text {

// Appends the UTF-8 bytes of `code_point` (at most U+10FFFF) to `out`.
inline void append_utf8(std::string& out, char32_t code_point) {
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (code_point < 0x80) {
        out.push_back(byte(code_point));
    } else if (code_point < 0x800) {
        out.push_back(byte(0xC0 | (code_point >> 6)));
        out.push_back(byte(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(byte(0xE0 | (code_point >> 12)));
        out.push_back(byte(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(byte(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(byte(0xF0 | (code_point >> 18)));
        out.push_back(byte(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(byte(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(byte(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace polyref::text
