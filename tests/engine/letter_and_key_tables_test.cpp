#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "engine/conversion_checks.hpp"
#include "engine/rules/key_table.hpp"
#include "engine/rules/letter_table.hpp"

namespace polyref::engine_tests {
namespace {

// Every byte with a letter text, and the text.
const std::map<char, std::string_view> letter_texts = {
    {'a', "&alpha;"},   {'A', "&Alpha;"},   {'b', "&beta;"},   {'B', "&Beta;"},
    {'c', "&chi;"},     {'C', "&Chi;"},     {'d', "&delta;"},  {'D', "&Delta;"},
    {'e', "&epsilon;"}, {'E', "&Epsilon;"}, {'f', "&phi;"},    {'F', "&Phi;"},
    {'g', "&gamma;"},   {'G', "&Gamma;"},   {'h', "&eta;"},    {'H', "&Eta;"},
    {'i', "&iota;"},    {'I', "&Iota;"},    {'j', "&sigmaf;"}, {'J', "&#x3f9;"},
    {'k', "&kappa;"},   {'K', "&Kappa;"},   {'l', "&lambda;"}, {'L', "&Lambda;"},
    {'m', "&mu;"},      {'M', "&Mu;"},      {'n', "&nu;"},     {'N', "&Nu;"},
    {'o', "&omicron;"}, {'O', "&Omicron;"}, {'p', "&pi;"},     {'P', "&Pi;"},
    {'q', "&theta;"},   {'Q', "&Theta;"},   {'r', "&rho;"},    {'R', "&Rho;"},
    {'S', "&Sigma;"},   {'t', "&tau;"},     {'T', "&Tau;"},    {'u', "&upsilon;"},
    {'U', "&Upsilon;"}, {'v', "&#x3dd;"},   {'V', "&#x3dc;"},  {'w', "&omega;"},
    {'W', "&Omega;"},   {'x', "&xi;"},      {'X', "&Xi;"},     {'y', "&psi;"},
    {'Y', "&Psi;"},     {'z', "&zeta;"},    {'Z', "&Zeta;"},   {'&', "&kappa;&alpha;&#x1f76;"},
    {'\'', "&#x1fbf;"}, {';', "&#x00b7;"},  {'`', "&#x1ffe;"},
};

TEST(LetterTable, HoldsExactlyTheLettersAndSigns) {
    ASSERT_EQ(letter_texts.size(), 55U);
    int empty = 0;
    for (int byte = 32; byte < 128; ++byte) {
        SCOPED_TRACE("byte " + std::to_string(byte));
        const std::string_view slot = LetterTable[static_cast<std::size_t>(byte - 32)];
        const auto expected = letter_texts.find(static_cast<char>(byte));
        if (expected == letter_texts.end()) {
            EXPECT_TRUE(slot.empty()) << slot;
            ++empty;
        } else {
            EXPECT_EQ(slot, expected->second);
        }
    }
    EXPECT_EQ(empty, 41);
}

TEST(LetterTable, EachByteWritesItsTextInAPassage) {
    for (const auto& [byte, text] : letter_texts) {
        SCOPED_TRACE(std::string("byte ") + byte);
        expect_conversion(std::string{'$', byte, '$'}, text);
        // Followed by a space, so that nothing depends on the closing escape.
        expect_conversion(std::string{'$', byte, ' ', '$'}, std::string(text) + " ");
    }
}

struct KeyRowCase {
    char key;
    KeyAction action;
    Mark mark;                   // for mark keys
    std::string_view pair_text;  // for doubling keys
};

TEST(KeyTable, HoldsTheFourteenKeysInAscendingOrder) {
    const KeyRowCase rows[] = {
        {'"', KeyAction::quotation_mark, {}, {}},
        {'-', KeyAction::doubling, {}, "&ndash;"},
        {'/', KeyAction::mark, Mark::acute, {}},
        {'<', KeyAction::mark, Mark::rough, {}},
        {'=', KeyAction::mark, Mark::diaeresis, {}},
        {'>', KeyAction::mark, Mark::smooth, {}},
        {'[', KeyAction::doubling, {}, "&#x301A;"},
        {'\\', KeyAction::mark, Mark::grave, {}},
        {']', KeyAction::doubling, {}, "&#x301B;"},
        {'^', KeyAction::mark, Mark::circumflex, {}},
        {'s', KeyAction::sigma, {}, {}},
        {'{', KeyAction::doubling, {}, "&#x2329;"},
        {'|', KeyAction::mark, Mark::iota_subscript, {}},
        {'}', KeyAction::doubling, {}, "&#x232A;"},
    };
    ASSERT_EQ(KeyTable.size(), std::size(rows));
    for (std::size_t row = 0; row < KeyTable.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1));
        EXPECT_EQ(KeyTable[row].key, rows[row].key);
        EXPECT_EQ(KeyTable[row].action, rows[row].action);
        if (rows[row].action == KeyAction::mark) {
            EXPECT_EQ(KeyTable[row].mark, rows[row].mark);
        }
        if (rows[row].action == KeyAction::doubling) {
            EXPECT_EQ(KeyTable[row].pair_text, rows[row].pair_text);
        }
        // No key has a letter text too: it would never be reached.
        EXPECT_TRUE(LetterTable[static_cast<std::size_t>(rows[row].key - 32)].empty());
    }
}

}  // namespace
}  // namespace polyref::engine_tests
