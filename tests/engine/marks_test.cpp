#include <gtest/gtest.h>

#include <string>

#include "front/messages.hpp"
#include "engine/conversion_checks.hpp"

namespace polyref::engine_tests {
namespace {

const std::string breathings = "Cannot mix different breathings: ";
const std::string accents = "Cannot mix different accents: ";
const std::string too_many = "More than three diacritics together: ";
const std::string invalid = "Invalid diacritic combination: ";

struct ComposeCase {
    const char* name;
    std::string input;  // inside one passage
    std::string output;
};

void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << c.name;
}

class ComposeTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTest, WritesThePrecomposedReference) {
    expect_conversion("$" + GetParam().input + "$", GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, ComposeTest,
    ::testing::Values(
        ComposeCase{"rough_acute", "</a", "&#x1f05;"},
        ComposeCase{"typing_order_does_not_matter", "/<a", "&#x1f05;"},
        ComposeCase{"mark_typed_twice_counts_once", "//a", "&#x1f71;"},
        ComposeCase{"repeated_among_others", "<|<|^a", "&#x1f87;"},
        ComposeCase{"acute_is_the_oxia_form", "/a/e/h/i/o/u/w",
                    "&#x1f71;&#x1f73;&#x1f75;&#x1f77;&#x1f79;&#x1f7B;&#x1f7D;"},
        ComposeCase{"composition_uses_the_marks_up", "/aa", "&#x1f71;&alpha;"},
        ComposeCase{"three_marks", "|>/a", "&#x1f84;"},
        ComposeCase{"capital_with_iota_subscript", "<^|W", "&#x1faf;"},
        ComposeCase{"diaeresis_alone", "=i=I=u=U", "&#x03ca;&#x03aa;&#x03cb;&#x03ab;"},
        ComposeCase{"diaeresis_with_accent", "=\\i=/i=^i=\\u=/u=^u",
                    "&#x1fd2;&#x1fd3;&#x1fd7;&#x1fe2;&#x1fe3;&#x1fe7;"},
        ComposeCase{"iota_subscript_alone", "|a|A|h|H|w|W",
                    "&#x1fb3;&#x1fbc;&#x1fc3;&#x1fcc;&#x1ff3;&#x1ffc;"},
        ComposeCase{"rho", ">r<r<R", "&#x1fe4;&#x1fe5;&#x1fec;"},
        ComposeCase{"capital_upsilon_rough", "<U", "&#x1f59;"},
        ComposeCase{"carried_over_a_space", "/ a", " &#x1f71;"},
        ComposeCase{"carried_over_a_line_end", "<\n/\r\na", "\r\n\r\n&#x1f05;"},
        ComposeCase{"carried_over_high_bytes",
                    "/\x80\xff"
                    "a",
                    "\x80\xff&#x1f71;"},
        ComposeCase{
            "carried_over_signs_and_keys", "/\"--[[;&'`1a",
            "&ldquo;&ndash;&#x301A;&#x00b7;&kappa;&alpha;&#x1f76;&#x1fbf;&#x1ffe;1&#x1f71;"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::string input;    // the whole document
    std::string output;   // written before the failure
    std::string failure;  // the whole message
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MarkFailureTest, StopsWithTheFullMessage) {
    expect_conversion(GetParam().input, GetParam().output, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, MarkFailureTest,
    ::testing::Values(
        FailureCase{"two_breathings", "$<>a$", "",
                    "input.txt:1:5 " + breathings + "a with rough smooth "},
        FailureCase{"two_breathings_typed_the_other_way", "$><a$", "",
                    "input.txt:1:5 " + breathings + "a with rough smooth "},
        FailureCase{"two_accents", "$/\\a$", "",
                    "input.txt:1:5 " + accents + "a with acute grave "},
        FailureCase{"acute_and_circumflex", "x $^/e$", "x ",
                    "input.txt:1:7 " + accents + "e with acute circumflex "},
        FailureCase{"grave_and_circumflex", "$\\^o$", "",
                    "input.txt:1:5 " + accents + "o with grave circumflex "},
        FailureCase{"four_marks", "$<=/|a$", "",
                    "input.txt:1:7 " + too_many + "a with rough acute diaeresis iota subscript"},
        FailureCase{"four_marks_named_in_fixed_order", "$|=/<a$", "",
                    "input.txt:1:7 " + too_many + "a with rough acute diaeresis iota subscript"},
        FailureCase{
            "longest_description", "$>^=|a$", "",
            "input.txt:1:7 " + too_many + "a with smooth circumflex diaeresis iota subscript"},
        // Conflicts show at the byte after the key that made them, whatever that byte is.
        FailureCase{"reported_at_a_mark_key", "$></a$", "",
                    "input.txt:1:5 " + breathings + "/ with rough smooth "},
        FailureCase{"reported_at_a_space", "$/^ a$", "",
                    "input.txt:1:5 " + accents + "  with acute circumflex "},
        FailureCase{"reported_at_a_line_feed", "$a/\\\nb$", "&alpha;",
                    "input.txt:2:1 " + accents + "\n with acute grave "},
        FailureCase{"reported_at_a_quotation_mark", "$/\\\"$", "",
                    "input.txt:1:5 " + accents + "\" with acute grave "},
        FailureCase{"reported_at_a_high_byte", "$/\\\xe9$", "",
                    "input.txt:1:5 " + accents + "\xe9 with acute grave "},
        FailureCase{"reported_at_a_zero_byte", bytes("$<>\0$"), "",
                    "input.txt:1:5 " + breathings + bytes("\0 with rough smooth ")},
        // The breathings are tested before the accents, and both before the count.
        FailureCase{"breathings_before_count", "$/=<>a$", "",
                    "input.txt:1:7 " + breathings + "a with rough smooth acute diaeresis "},
        FailureCase{"accents_before_count", "$</=\\a$", "",
                    "input.txt:1:7 " + accents + "a with rough acute grave diaeresis "},
        FailureCase{"count_when_the_fourth_mark_is_typed", "$/=|<>a$", "",
                    "input.txt:1:7 " + too_many + "> with rough acute diaeresis iota subscript"},
        // Marks that no character carries on the letter.
        FailureCase{"consonant", "$ab/b$", "&alpha;&beta;",
                    "input.txt:1:6 " + invalid + "b with acute "},
        FailureCase{"sigma_key_with_a_mark", "$/s$", "",
                    "input.txt:1:4 " + invalid + "s with acute "},
        FailureCase{"final_sigma_with_a_mark", "$<j$", "",
                    "input.txt:1:4 " + invalid + "j with rough "},
        FailureCase{"lunate_sigma_with_a_mark", "$>J$", "",
                    "input.txt:1:4 " + invalid + "J with smooth "},
        FailureCase{"digamma_with_a_mark", "$^v$", "",
                    "input.txt:1:4 " + invalid + "v with circumflex "},
        FailureCase{"capital_digamma_with_a_mark", "$|V$", "",
                    "input.txt:1:4 " + invalid + "V with iota subscript"},
        FailureCase{"diaeresis_on_alpha", "$=a$", "",
                    "input.txt:1:4 " + invalid + "a with diaeresis "},
        FailureCase{"smooth_capital_upsilon", "$>U$", "",
                    "input.txt:1:4 " + invalid + "U with smooth "},
        FailureCase{"smooth_capital_rho", "$>R$", "",
                    "input.txt:1:4 " + invalid + "R with smooth "},
        FailureCase{"accent_on_rho", "$/r$", "", "input.txt:1:4 " + invalid + "r with acute "},
        FailureCase{"circumflex_capital_iota", "$^I$", "",
                    "input.txt:1:4 " + invalid + "I with circumflex "},
        FailureCase{"circumflex_epsilon", "$<^e$", "",
                    "input.txt:1:5 " + invalid + "e with rough circumflex "},
        FailureCase{"iota_subscript_on_epsilon", "$|e$", "",
                    "input.txt:1:4 " + invalid + "e with iota subscript"},
        FailureCase{"breathing_with_diaeresis", "$<=i$", "",
                    "input.txt:1:5 " + invalid + "i with rough diaeresis "},
        FailureCase{"three_marks_no_character", "$>^|i$", "",
                    "input.txt:1:6 " + invalid + "i with smooth circumflex iota subscript"},
        FailureCase{"markup_in_a_passage", "<p>$<b>x$", "<p>",
                    "input.txt:1:7 " + invalid + "b with rough "},
        FailureCase{"marks_carried_to_a_consonant", "$/\n\n  t$", "\r\n\r\n  ",
                    "input.txt:3:4 " + invalid + "t with acute "}),
    [](const auto& info) { return std::string(info.param.name); });

// Marks still pending at the end of a passage lapse quietly, conflicts included, and the next
// passage starts with none.
TEST(PendingMarks, LapseAtTheEndOfAPassage) {
    expect_conversion("$a/$ $b$", "&alpha; &beta;");
    expect_conversion("$/\\$b", "b");
    expect_conversion("$<>$ $a$", " &alpha;");
    expect_conversion("$<>$$a$", "&alpha;");
    expect_conversion("$<=/|", "");
    expect_conversion("$/\\", "");
    expect_conversion(bytes("$/\\\x1a"
                            "a"),
                      "");
}

TEST(PendingMarks, LapseAtTheEndOfAFile) {
    Converter state;
    EXPECT_FALSE(convert_in_memory(state, "$</").failure);
    const MemoryConversion next = convert_in_memory(state, "$a$");
    EXPECT_FALSE(next.failure);
    EXPECT_EQ(next.output, "&alpha;");
}

// A failure keeps the marks it names: the message lists every pending one.
TEST(PendingMarks, FailedCompositionNamesAllMarks) {
    expect_conversion("$> b$", " ", "input.txt:1:5 " + invalid + "b with smooth ");
    expect_conversion("$|=^k$", "",
                      "input.txt:1:6 " + invalid + "k with circumflex diaeresis iota subscript");
}

// The catalogue's description of a mark error: what follows "Invalid diacritic combination: ".
std::string describe_marks(unsigned char byte, unsigned marks) {
    const Error error{ErrorKind::invalid_combination, 1, 1, byte, marks, 1, 1};
    return front::format_message(error, "p", "o")
        .substr(std::string_view("p:1:1 ").size() + invalid.size());
}

TEST(DescribeMarks, NamesTheByteThenTheMarksInFixedOrder) {
    EXPECT_EQ(describe_marks('a', 127),
              "a with rough smooth acute grave circumflex diaeresis iota subscript");
    EXPECT_EQ(describe_marks('a', 127).size(), 67U);
    EXPECT_EQ(describe_marks(' ', 0), "  with ");
    EXPECT_EQ(describe_marks(0xff, 64), "\xff with iota subscript");
    EXPECT_EQ(describe_marks(0, 3), bytes("\0 with rough smooth "));
}

}  // namespace
}  // namespace polyref::engine_tests
