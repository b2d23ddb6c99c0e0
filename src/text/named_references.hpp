// The HTML character reference names of the Greek letters and of the signs the keys write:
// those the converter writes, and the other names a page may spell them with.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace polyref::text {

struct NamedReference {
    std::string_view name;  // without the `&` and the `;`
    char32_t code_point;
};

inline constexpr auto NamedReferences = std::to_array<NamedReference>({
    {"Alpha", 0x391},
    {"Beta", 0x392},
    {"Gamma", 0x393},
    {"Delta", 0x394},
    {"Epsilon", 0x395},
    {"Zeta", 0x396},
    {"Eta", 0x397},
    {"Theta", 0x398},
    {"Iota", 0x399},
    {"Kappa", 0x39A},
    {"Lambda", 0x39B},
    {"Mu", 0x39C},
    {"Nu", 0x39D},
    {"Xi", 0x39E},
    {"Omicron", 0x39F},
    {"Pi", 0x3A0},
    {"Rho", 0x3A1},
    {"Sigma", 0x3A3},
    {"Tau", 0x3A4},
    {"Upsilon", 0x3A5},
    {"Phi", 0x3A6},
    {"Chi", 0x3A7},
    {"Psi", 0x3A8},
    {"Omega", 0x3A9},
    {"alpha", 0x3B1},
    {"beta", 0x3B2},
    {"gamma", 0x3B3},
    {"delta", 0x3B4},
    {"epsilon", 0x3B5},
    {"zeta", 0x3B6},
    {"eta", 0x3B7},
    {"theta", 0x3B8},
    {"iota", 0x3B9},
    {"kappa", 0x3BA},
    {"lambda", 0x3BB},
    {"mu", 0x3BC},
    {"nu", 0x3BD},
    {"xi", 0x3BE},
    {"omicron", 0x3BF},
    {"pi", 0x3C0},
    {"rho", 0x3C1},
    {"sigmaf", 0x3C2},
    {"sigma", 0x3C3},
    {"tau", 0x3C4},
    {"upsilon", 0x3C5},
    {"phi", 0x3C6},
    {"chi", 0x3C7},
    {"psi", 0x3C8},
    {"omega", 0x3C9},
    // Other spellings of the same characters.
    {"epsi", 0x3B5},
    {"upsi", 0x3C5},
    {"sigmav", 0x3C2},
    {"varsigma", 0x3C2},
    {"ohm", 0x3A9},
    {"Gammad", 0x3DC},
    {"gammad", 0x3DD},
    {"digamma", 0x3DD},
    // The signs.
    {"middot", 0xB7},
    {"centerdot", 0xB7},
    {"CenterDot", 0xB7},
    {"ndash", 0x2013},
    {"ldquo", 0x201C},
    {"OpenCurlyDoubleQuote", 0x201C},
    {"rdquo", 0x201D},
    {"rdquor", 0x201D},
    {"CloseCurlyDoubleQuote", 0x201D},
});

// The code point a name stands for, or 0 when the name is not one of these.
constexpr char32_t named_reference(std::string_view name) {
    const auto* const found =
        std::find_if(NamedReferences.begin(), NamedReferences.end(),
                     [name](const NamedReference& reference) { return reference.name == name; });
    return found != NamedReferences.end() ? found->code_point : 0;
}

}  // namespace polyref::text
