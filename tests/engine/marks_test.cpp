#include <gtest/gtest.h>

#include <string>

#include "engine/conversion_checks.hpp"

namespace polyref::engine_tests {
namespace {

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
    std::string input;   // the whole document
    std::string output;  // written before the failure
    Error error;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MarkFailureTest, StopsWithTheError) {
    expect_error(GetParam().input, GetParam().output, GetParam().error);
}

constexpr ErrorKind breathings = ErrorKind::mixed_breathings;
constexpr ErrorKind accents = ErrorKind::mixed_accents;
constexpr ErrorKind too_many = ErrorKind::too_many_marks;
constexpr ErrorKind invalid = ErrorKind::invalid_combination;
constexpr Mark smooth = Mark::smooth;
constexpr Mark rough = Mark::rough;
constexpr Mark acute = Mark::acute;
constexpr Mark grave = Mark::grave;
constexpr Mark circumflex = Mark::circumflex;
constexpr Mark diaeresis = Mark::diaeresis;
constexpr Mark iota = Mark::iota_subscript;

// Error fields: kind, line and column just after the byte, the byte, the marks pending at it,
// line and column of the `$` that opened the passage.
INSTANTIATE_TEST_SUITE_P(
    Checks, MarkFailureTest,
    ::testing::Values(
        FailureCase{"two_breathings",
                    "$<>a$",
                    "",
                    {breathings, 1, 5, 'a', mark_bits({rough, smooth}), 1, 1}},
        FailureCase{"two_breathings_typed_the_other_way",
                    "$><a$",
                    "",
                    {breathings, 1, 5, 'a', mark_bits({rough, smooth}), 1, 1}},
        FailureCase{
            "two_accents", "$/\\a$", "", {accents, 1, 5, 'a', mark_bits({acute, grave}), 1, 1}},
        FailureCase{"acute_and_circumflex",
                    "x $^/e$",
                    "x ",
                    {accents, 1, 7, 'e', mark_bits({acute, circumflex}), 1, 3}},
        FailureCase{"grave_and_circumflex",
                    "$\\^o$",
                    "",
                    {accents, 1, 5, 'o', mark_bits({grave, circumflex}), 1, 1}},
        FailureCase{"four_marks",
                    "$<=/|a$",
                    "",
                    {too_many, 1, 7, 'a', mark_bits({rough, acute, diaeresis, iota}), 1, 1}},
        FailureCase{"four_marks_typed_in_another_order",
                    "$|=/<a$",
                    "",
                    {too_many, 1, 7, 'a', mark_bits({rough, acute, diaeresis, iota}), 1, 1}},
        FailureCase{"four_other_marks",
                    "$>^=|a$",
                    "",
                    {too_many, 1, 7, 'a', mark_bits({smooth, circumflex, diaeresis, iota}), 1, 1}},
        // Conflicts show at the byte after the key that made them, whatever that byte is.
        FailureCase{"reported_at_a_mark_key",
                    "$></a$",
                    "",
                    {breathings, 1, 5, '/', mark_bits({rough, smooth}), 1, 1}},
        FailureCase{"reported_at_a_space",
                    "$/^ a$",
                    "",
                    {accents, 1, 5, ' ', mark_bits({acute, circumflex}), 1, 1}},
        FailureCase{"reported_at_a_line_feed",
                    "$a/\\\nb$",
                    "&alpha;",
                    {accents, 2, 1, '\n', mark_bits({acute, grave}), 1, 1}},
        FailureCase{"reported_at_a_quotation_mark",
                    "$/\\\"$",
                    "",
                    {accents, 1, 5, '"', mark_bits({acute, grave}), 1, 1}},
        FailureCase{"reported_at_a_high_byte",
                    "$/\\\xe9$",
                    "",
                    {accents, 1, 5, 0xe9, mark_bits({acute, grave}), 1, 1}},
        FailureCase{"reported_at_a_zero_byte",
                    bytes("$<>\0$"),
                    "",
                    {breathings, 1, 5, 0, mark_bits({rough, smooth}), 1, 1}},
        // The breathings are tested before the accents, and both before the count.
        FailureCase{"breathings_before_count",
                    "$/=<>a$",
                    "",
                    {breathings, 1, 7, 'a', mark_bits({rough, smooth, acute, diaeresis}), 1, 1}},
        FailureCase{"accents_before_count",
                    "$</=\\a$",
                    "",
                    {accents, 1, 7, 'a', mark_bits({rough, acute, grave, diaeresis}), 1, 1}},
        FailureCase{"count_when_the_fourth_mark_is_typed",
                    "$/=|<>a$",
                    "",
                    {too_many, 1, 7, '>', mark_bits({rough, acute, diaeresis, iota}), 1, 1}},
        // Marks that no character carries on the letter.
        FailureCase{
            "consonant", "$ab/b$", "&alpha;&beta;", {invalid, 1, 6, 'b', mark_bits({acute}), 1, 1}},
        FailureCase{
            "sigma_key_with_a_mark", "$/s$", "", {invalid, 1, 4, 's', mark_bits({acute}), 1, 1}},
        FailureCase{
            "final_sigma_with_a_mark", "$<j$", "", {invalid, 1, 4, 'j', mark_bits({rough}), 1, 1}},
        FailureCase{"lunate_sigma_with_a_mark",
                    "$>J$",
                    "",
                    {invalid, 1, 4, 'J', mark_bits({smooth}), 1, 1}},
        FailureCase{
            "digamma_with_a_mark", "$^v$", "", {invalid, 1, 4, 'v', mark_bits({circumflex}), 1, 1}},
        FailureCase{"capital_digamma_with_a_mark",
                    "$|V$",
                    "",
                    {invalid, 1, 4, 'V', mark_bits({iota}), 1, 1}},
        FailureCase{
            "diaeresis_on_alpha", "$=a$", "", {invalid, 1, 4, 'a', mark_bits({diaeresis}), 1, 1}},
        FailureCase{
            "smooth_capital_upsilon", "$>U$", "", {invalid, 1, 4, 'U', mark_bits({smooth}), 1, 1}},
        FailureCase{
            "smooth_capital_rho", "$>R$", "", {invalid, 1, 4, 'R', mark_bits({smooth}), 1, 1}},
        FailureCase{"accent_on_rho", "$/r$", "", {invalid, 1, 4, 'r', mark_bits({acute}), 1, 1}},
        FailureCase{"circumflex_capital_iota",
                    "$^I$",
                    "",
                    {invalid, 1, 4, 'I', mark_bits({circumflex}), 1, 1}},
        FailureCase{"circumflex_epsilon",
                    "$<^e$",
                    "",
                    {invalid, 1, 5, 'e', mark_bits({rough, circumflex}), 1, 1}},
        FailureCase{
            "iota_subscript_on_epsilon", "$|e$", "", {invalid, 1, 4, 'e', mark_bits({iota}), 1, 1}},
        FailureCase{"breathing_with_diaeresis",
                    "$<=i$",
                    "",
                    {invalid, 1, 5, 'i', mark_bits({rough, diaeresis}), 1, 1}},
        FailureCase{"three_marks_no_character",
                    "$>^|i$",
                    "",
                    {invalid, 1, 6, 'i', mark_bits({smooth, circumflex, iota}), 1, 1}},
        FailureCase{"markup_in_a_passage",
                    "<p>$<b>x$",
                    "<p>",
                    {invalid, 1, 7, 'b', mark_bits({rough}), 1, 4}},
        FailureCase{"marks_carried_to_a_consonant",
                    "$/\n\n  t$",
                    "\r\n\r\n  ",
                    {invalid, 3, 4, 't', mark_bits({acute}), 1, 1}},
        FailureCase{"failing_marks_kept_however_far",
                    "$> b$",
                    " ",
                    {invalid, 1, 5, 'b', mark_bits({smooth}), 1, 1}},
        // Where the passage opened: its own `$`, not the first of the document or of the line.
        FailureCase{"in_a_later_passage_on_a_later_line",
                    "$a$\nnext $b$ and $/b$",
                    "&alpha;\r\nnext &beta; and ",
                    {invalid, 2, 17, 'b', mark_bits({acute}), 2, 14}},
        FailureCase{"after_a_doubled_escape",
                    "a $$ b $<>a$",
                    "a $ b ",
                    {breathings, 1, 12, 'a', mark_bits({rough, smooth}), 1, 8}},
        FailureCase{"passage_opened_lines_before",
                    "x\r\n $a\r\nb\nc/d$",
                    "x\r\n &alpha;\r\n&beta;\r\n&chi;",
                    {invalid, 4, 4, 'd', mark_bits({acute}), 2, 2}},
        FailureCase{"passage_opened_after_a_lone_carriage_return",
                    "\r$\r/b$",
                    "\r\r",
                    {invalid, 1, 6, 'b', mark_bits({acute}), 1, 2}}),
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

// A failure keeps every mark pending at it.
TEST(PendingMarks, FailedCompositionKeepsAllMarks) {
    expect_error("$|=^k$", "",
                 {ErrorKind::invalid_combination, 1, 6, 'k',
                  mark_bits({Mark::circumflex, Mark::diaeresis, Mark::iota_subscript}), 1, 1});
}

}  // namespace
}  // namespace polyref::engine_tests
