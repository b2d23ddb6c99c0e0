// The character sets a page may declare: UTF-8, or an 8-bit set whose Greek and signs are known.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace polyref::text {

enum class Charset : std::uint8_t {
    utf8,
    iso_8859_7,    // Greek
    windows_1253,  // Greek, with the signs of windows-1252 below 0xA0
    windows_1252,  // Latin: only the signs matter
    other_8bit,    // another 8-bit set: its upper half is left as it is
};

// The code point of each upper-half byte that matters here (Greek letters and signs); 0 for the
// rest, which are left as they are.
using UpperHalf = std::array<char32_t, 128>;

constexpr UpperHalf make_upper_half(Charset charset) {
    UpperHalf table{};
    if (charset == Charset::iso_8859_7 || charset == Charset::windows_1253) {
        table[0xB6 - 0x80] = 0x386;
        table[0xB8 - 0x80] = 0x388;
        table[0xB9 - 0x80] = 0x389;
        table[0xBA - 0x80] = 0x38A;
        table[0xBC - 0x80] = 0x38C;
        table[0xBE - 0x80] = 0x38E;
        table[0xBF - 0x80] = 0x38F;
        for (unsigned byte = 0xC0; byte <= 0xFE; ++byte) {
            if (byte != 0xD2) {
                table[byte - 0x80] = 0x390 + (byte - 0xC0);
            }
        }
    }
    if (charset == Charset::windows_1253) {  // which moves Ά from 0xB6 to 0xA2
        table[0xA2 - 0x80] = 0x386;
        table[0xB6 - 0x80] = 0;
    }
    if (charset == Charset::windows_1253 || charset == Charset::windows_1252) {
        table[0x93 - 0x80] = 0x201C;
        table[0x94 - 0x80] = 0x201D;
        table[0x96 - 0x80] = 0x2013;
    }
    if (charset != Charset::utf8 && charset != Charset::other_8bit) {
        table[0xB7 - 0x80] = 0xB7;
    }
    return table;
}

// The set a name given in `charset=` stands for (names as browsers read them).
Charset charset_named(std::string_view name);

// The set the page declares in its first bytes (a byte order mark, or a `charset=` in them);
// UTF-8 when it declares none.
Charset declared_charset(std::string_view start);

// How many bytes of a page's start declared_charset() reads.
inline constexpr std::size_t charset_prescan_size = 1024;

}  // namespace polyref::text
