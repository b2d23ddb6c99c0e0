// The combination table checked against Unicode's own character names, read from the Unicode
// character database that the system ships (Debian package unicode-data).
#include "engine/rules/combination_table.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "engine/conversion_checks.hpp"

namespace polyref::engine_tests {
namespace {

constexpr const char* unicode_data_path = "/usr/share/unicode/UnicodeData.txt";

using LetterAndMask = std::pair<int, int>;

// Names of the basic Greek block and of Greek Extended, by code point.
std::map<int, std::string> greek_names() {
    std::map<int, std::string> names;
    std::ifstream file(unicode_data_path);
    std::string line;
    while (std::getline(file, line)) {
        const auto first = line.find(';');
        const auto second = line.find(';', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const int code_point = std::stoi(line.substr(0, first), nullptr, 16);
        if ((code_point >= 0x0370 && code_point <= 0x03FF) ||
            (code_point >= 0x1F00 && code_point <= 0x1FFF)) {
            names[code_point] = line.substr(first + 1, second - first - 1);
        }
    }
    return names;
}

const std::map<int, std::string>& names() {
    static const std::map<int, std::string> loaded = greek_names();
    return loaded;
}

// The Latin letter and the marks that a character name spells, when it is one of the eight base
// letters with breathings, accents, diaeresis or iota subscript only.
std::optional<LetterAndMask> letter_and_marks(std::string_view name) {
    bool capital = false;
    if (name.starts_with("GREEK SMALL LETTER ")) {
        name.remove_prefix(std::string_view("GREEK SMALL LETTER ").size());
    } else if (name.starts_with("GREEK CAPITAL LETTER ")) {
        name.remove_prefix(std::string_view("GREEK CAPITAL LETTER ").size());
        capital = true;
    } else {
        return std::nullopt;
    }
    const auto with = name.find(" WITH ");
    if (with == std::string_view::npos) {
        return std::nullopt;  // no marks at all
    }
    static const std::map<std::string_view, char> letters = {
        {"ALPHA", 'a'},   {"EPSILON", 'e'}, {"ETA", 'h'},   {"IOTA", 'i'},
        {"OMICRON", 'o'}, {"UPSILON", 'u'}, {"OMEGA", 'w'}, {"RHO", 'r'},
    };
    const auto letter = letters.find(name.substr(0, with));
    if (letter == letters.end()) {
        return std::nullopt;
    }
    static const std::map<std::string_view, int> marks = {
        {"PSILI", 1},        {"DASIA", 2},      {"OXIA", 4},           {"VARIA", 8},
        {"PERISPOMENI", 16}, {"DIALYTIKA", 32}, {"YPOGEGRAMMENI", 64}, {"PROSGEGRAMMENI", 64},
    };
    int mask = 0;
    std::string_view rest = name.substr(with + std::string_view(" WITH ").size());
    for (;;) {
        const auto and_at = rest.find(" AND ");
        const auto mark = marks.find(rest.substr(0, and_at));
        if (mark == marks.end() || (mask & mark->second) != 0) {
            return std::nullopt;  // a mark the table does not carry (tonos, vrachy, macron...)
        }
        mask |= mark->second;
        if (and_at == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(and_at + std::string_view(" AND ").size());
    }
    const char byte = letter->second;
    return LetterAndMask{capital ? std::toupper(byte) : byte, mask};
}

// Every character the table must hold, by letter and marks, with its code point.
std::map<LetterAndMask, int> unicode_combinations() {
    std::map<LetterAndMask, int> combinations;
    for (const auto& [code_point, name] : names()) {
        if (const auto key = letter_and_marks(name)) {
            EXPECT_TRUE(combinations.emplace(*key, code_point).second) << name;
        }
    }
    return combinations;
}

// The reference text of a code point: four lower-case hexadecimal digits, except that the four
// upsilon and omega forms U+1F7A to U+1F7D end in a capital letter.
std::string reference_text(int code_point) {
    static constexpr char lower[] = "0123456789abcdef";
    std::string text = "&#x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += lower[(code_point >> shift) & 0xF];
    }
    if (code_point >= 0x1F7A && code_point <= 0x1F7D) {
        text.back() = static_cast<char>(std::toupper(text.back()));
    }
    return text + ";";
}

// The code point named by a text of the form "&#x" + four hexadecimal digits + ";".
std::optional<int> code_point_of(std::string_view text) {
    if (text.size() != 8 || !text.starts_with("&#x") || !text.ends_with(";")) {
        return std::nullopt;
    }
    int code_point = 0;
    for (const char digit : text.substr(3, 4)) {
        if (!std::isxdigit(static_cast<unsigned char>(digit))) {
            return std::nullopt;
        }
        code_point =
            code_point * 16 + (std::isdigit(static_cast<unsigned char>(digit))
                                   ? digit - '0'
                                   : std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10);
    }
    return code_point;
}

std::string describe(const Combination& row) {
    return std::string(1, static_cast<char>(row.letter)) + " mask " + std::to_string(row.mask) +
           " " + std::string(row.text);
}

class CombinationTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::ifstream(unicode_data_path).good())
            << unicode_data_path << " is missing: install the package unicode-data";
        ASSERT_FALSE(names().empty());
    }
};

TEST_F(CombinationTableTest, EveryRowNamesTheCharacterWithItsLetterAndMarks) {
    for (const Combination& row : CombinationTable) {
        SCOPED_TRACE(describe(row));
        const auto code_point = code_point_of(row.text);
        ASSERT_TRUE(code_point);
        EXPECT_EQ(row.text, reference_text(*code_point));  // digits and letter case
        const auto name = names().find(*code_point);
        ASSERT_NE(name, names().end()) << "no Greek character U+" << std::hex << *code_point;
        EXPECT_EQ(letter_and_marks(name->second), LetterAndMask(row.letter, row.mask))
            << name->second;
    }
}

TEST_F(CombinationTableTest, EveryCharacterWithTheseMarksHasItsRow) {
    const auto expected = unicode_combinations();
    EXPECT_EQ(expected.size(), 209U);
    for (const auto& [key, code_point] : expected) {
        SCOPED_TRACE(names().at(code_point));
        const Combination* found = nullptr;
        for (const Combination& row : CombinationTable) {
            if (row.letter == key.first && row.mask == key.second) {
                found = &row;
                break;
            }
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->text, reference_text(code_point));
    }
}

TEST_F(CombinationTableTest, RowsAreUniqueAndWellFormed) {
    EXPECT_EQ(CombinationTable.size(), 209U);
    std::set<LetterAndMask> seen;
    int upper_case_rows = 0;
    for (const Combination& row : CombinationTable) {
        SCOPED_TRACE(describe(row));
        EXPECT_TRUE(seen.emplace(row.letter, row.mask).second) << "duplicate";
        EXPECT_TRUE(row.mask > 0 && row.mask < 128);
        ASSERT_EQ(row.text.size(), 8U);
        EXPECT_TRUE(row.text.starts_with("&#x") && row.text.ends_with(";"));
        for (const char digit : row.text.substr(3, 4)) {
            const bool lower_hex = (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
            if (!lower_hex) {
                ++upper_case_rows;
                EXPECT_TRUE(row.text == "&#x1f7A;" || row.text == "&#x1f7B;" ||
                            row.text == "&#x1f7C;" || row.text == "&#x1f7D;");
            }
        }
    }
    EXPECT_EQ(upper_case_rows, 4);
}

// The keys of each mark, in the order the marks are typed below (not the bit order).
constexpr std::pair<int, char> mark_keys[] = {
    {64, '|'}, {2, '<'}, {32, '='}, {4, '/'}, {1, '>'}, {16, '^'}, {8, '\\'},
};

// Through the whole engine: every letter with every set of marks that passes the checks either
// writes the reference of its character or fails as an invalid combination.
TEST_F(CombinationTableTest, EveryLetterWithEveryAllowedMarkSet) {
    const auto expected = unicode_combinations();
    for (int mask = 1; mask < 128; ++mask) {
        const int breathings = std::popcount(static_cast<unsigned>(mask & 3));
        const int accents = std::popcount(static_cast<unsigned>(mask & (4 | 8 | 16)));
        if (breathings > 1 || accents > 1 || std::popcount(static_cast<unsigned>(mask)) > 3) {
            continue;
        }
        std::string keys;
        for (const auto& [bit, key] : mark_keys) {
            if ((mask & bit) != 0) {
                keys += key;
            }
        }
        for (int letter = 'A'; letter <= 'z'; ++letter) {
            if (letter > 'Z' && letter < 'a') {
                continue;
            }
            SCOPED_TRACE(std::string(1, static_cast<char>(letter)) + " mask " +
                         std::to_string(mask));
            const MemoryConversion result =
                convert("$" + keys + std::string(1, static_cast<char>(letter)) + "$");
            const auto character = expected.find({letter, mask});
            if (character != expected.end()) {
                EXPECT_EQ(result.failure, std::nullopt);
                EXPECT_EQ(result.output, reference_text(character->second));
            } else {
                EXPECT_EQ(result.output, "");
                const Error error{ErrorKind::invalid_combination,
                                  1,
                                  static_cast<std::int64_t>(keys.size() + 3),
                                  static_cast<unsigned char>(letter),
                                  static_cast<unsigned>(mask),
                                  1,
                                  1};
                EXPECT_EQ(error_fields(result.error), error_fields(error));
            }
        }
    }
}

}  // namespace
}  // namespace polyref::engine_tests
