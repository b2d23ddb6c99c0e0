// What a byte from 32 to 127 writes inside a passage: the Greek letters and four signs.
#pragma once

#include <array>
#include <string_view>

namespace polyref::engine {

inline constexpr int letter_table_first = 32;
inline constexpr int letter_table_last = 127;

constexpr std::array<std::string_view, 96> make_letter_table() {
    std::array<std::string_view, 96> slots{};
    auto set = [&slots](char byte, std::string_view text) {
        slots[static_cast<unsigned char>(byte) - letter_table_first] = text;
    };
    set('&', "&kappa;&alpha;&#x1f76;");  // the word kai
    set('\'', "&#x1fbf;");               // spacing smooth breathing
    set(';', "&#x00b7;");                // middle dot
    set('`', "&#x1ffe;");                // spacing rough breathing
    set('A', "&Alpha;");
    set('B', "&Beta;");
    set('C', "&Chi;");
    set('D', "&Delta;");
    set('E', "&Epsilon;");
    set('F', "&Phi;");
    set('G', "&Gamma;");
    set('H', "&Eta;");
    set('I', "&Iota;");
    set('J', "&#x3f9;");  // capital lunate sigma
    set('K', "&Kappa;");
    set('L', "&Lambda;");
    set('M', "&Mu;");
    set('N', "&Nu;");
    set('O', "&Omicron;");
    set('P', "&Pi;");
    set('Q', "&Theta;");
    set('R', "&Rho;");
    set('S', "&Sigma;");
    set('T', "&Tau;");
    set('U', "&Upsilon;");
    set('V', "&#x3dc;");  // capital digamma
    set('W', "&Omega;");
    set('X', "&Xi;");
    set('Y', "&Psi;");
    set('Z', "&Zeta;");
    set('a', "&alpha;");
    set('b', "&beta;");
    set('c', "&chi;");
    set('d', "&delta;");
    set('e', "&epsilon;");
    set('f', "&phi;");
    set('g', "&gamma;");
    set('h', "&eta;");
    set('i', "&iota;");
    set('j', "&sigmaf;");
    set('k', "&kappa;");
    set('l', "&lambda;");
    set('m', "&mu;");
    set('n', "&nu;");
    set('o', "&omicron;");
    set('p', "&pi;");
    set('q', "&theta;");
    set('r', "&rho;");
    // 's' has no slot: it is the sigma key.
    set('t', "&tau;");
    set('u', "&upsilon;");
    set('v', "&#x3dd;");  // small digamma
    set('w', "&omega;");
    set('x', "&xi;");
    set('y', "&psi;");
    set('z', "&zeta;");
    return slots;
}

// Slot b - 32 holds the text for byte b; an empty text means the byte has no entry.
inline constexpr std::array<std::string_view, 96> LetterTable = make_letter_table();

}  // namespace polyref::engine
