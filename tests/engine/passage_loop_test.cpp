#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/conversion_checks.hpp"

namespace polyref::engine_tests {
namespace {

using PassageCase = ConversionCase;

class PassageTest : public ::testing::TestWithParam<PassageCase> {};

TEST_P(PassageTest, WritesTheExpectedBytes) {
    expect_conversion(GetParam().input, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Sigma, PassageTest,
    ::testing::Values(
        PassageCase{"before_a_letter", "$sa$", "&sigma;&alpha;"},
        PassageCase{"before_the_closing_escape", "$s$x", "&sigmaf;x"},
        PassageCase{"last_byte_of_the_input", "$los", "&lambda;&omicron;&sigmaf;"},
        PassageCase{"two_then_a_space", "$ss $", "&sigma;&sigmaf; "},
        PassageCase{"before_a_line_feed", "$s\nk$", "&sigmaf;\r\n&kappa;"},
        PassageCase{"before_a_carriage_return_line_feed", "$s\r\nk$", "&sigmaf;\r\n&kappa;"},
        PassageCase{"before_a_mark_key", "$s/a$", "&sigma;&#x1f71;"},
        PassageCase{"before_a_doubled_bracket", "$s[[$", "&sigma;&#x301A;"},
        PassageCase{"before_a_single_bracket", "$s}$", "&sigma;}"},
        PassageCase{"before_a_dash", "$s--$", "&sigmaf;&ndash;"},
        PassageCase{"before_a_quotation_mark", "$s\"$", "&sigmaf;&ldquo;"},
        PassageCase{"before_a_sign", "$s;s&$", "&sigmaf;&#x00b7;&sigmaf;&kappa;&alpha;&#x1f76;"},
        PassageCase{"before_byte_26",
                    bytes("$s\x1a"
                          "a"),
                    "&sigmaf;"},
        PassageCase{"capital_sigma_whatever_follows", "$S S$", "&Sigma; &Sigma;"},
        PassageCase{"final_sigma_letter_whatever_follows", "$ja j$", "&sigmaf;&alpha; &sigmaf;"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DoublingKeys, PassageTest,
    ::testing::Values(PassageCase{"one_dash", "$-$", "-"},
                      PassageCase{"two_dashes", "$--$", "&ndash;"},
                      PassageCase{"three_dashes", "$---$", "&ndash;-"},
                      PassageCase{"four_dashes", "$----$", "&ndash;&ndash;"},
                      PassageCase{"brackets_in_pairs", "$[[]]{{}}$",
                                  "&#x301A;&#x301B;&#x2329;&#x232A;"},
                      PassageCase{"three_of_each_bracket", "$[[[ ]]] {{{ }}}$",
                                  "&#x301A;[ &#x301B;] &#x2329;{ &#x232A;}"},
                      PassageCase{"mixed_brackets_are_single", "$[]{}$", "[]{}"},
                      PassageCase{"before_a_mark_key", "$-/a$", "-&#x1f71;"},
                      PassageCase{"before_a_letter", "$[a$", "[&alpha;"},
                      PassageCase{"before_sigma", "$-s$", "-&sigmaf;"},
                      PassageCase{"before_the_closing_escape", "$a-$b", "&alpha;-b"},
                      PassageCase{"before_a_doubled_escape", "$-$$", "-"},
                      PassageCase{"at_the_end_of_the_input", "$a{", "&alpha;{"},
                      PassageCase{"before_a_line_feed", "$]\n]$", "]\r\n]"},
                      PassageCase{"before_another_doubling_key", "$-[[$", "-&#x301A;"},
                      PassageCase{"outside_a_passage", "-- [[", "-- [["}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Passages, PassageTest,
    ::testing::Values(
        PassageCase{"road_of_a_typical_line", "<p>$</as$\n", "<p>&#x1f05;&sigmaf;\r\n"},
        PassageCase{"word", "$l/ogos$", "&lambda;&#x1f79;&gamma;&omicron;&sigmaf;"},
        PassageCase{"spans_lines", "$a\nb\r\nc\rd$", "&alpha;\r\n&beta;\r\n&chi;\r&delta;"},
        PassageCase{"unclosed", "x$ab", "x&alpha;&beta;"},
        PassageCase{"markup_signs", "$<a>e&$", "&#x1f01;&#x1f10;&kappa;&alpha;&#x1f76;"},
        PassageCase{"spacing_breathings_do_not_combine", "$'a`a$",
                    "&#x1fbf;&alpha;&#x1ffe;&alpha;"},
        PassageCase{"escape_inside_ends_it", "$a$b$c$", "&alpha;b&chi;"},
        PassageCase{"two_breathings_before_the_end_stop_nothing", "$<>$ok", "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

// The texts of the letters and signs, by byte.
// The list is this test's own, on purpose: it holds the rule (engine::sigma_medial_keys, which
// the reference converter shares) to what it should be.
TEST(PassageBytes, SigmaIsMedialOnlyBeforeLettersMarkKeysAndBrackets) {
    constexpr std::string_view medial_keys = "<>\\/^=|[]{}";
    for (int byte = 0; byte < 256; ++byte) {
        const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        const bool medial =
            letter || medial_keys.find(static_cast<char>(byte)) != std::string_view::npos;
        const std::string input = "$s" + std::string(1, static_cast<char>(byte)) + "$";
        const MemoryConversion result = convert(input);
        EXPECT_FALSE(result.failure) << "byte " << byte;
        const std::string_view output = result.output;
        EXPECT_TRUE(output.starts_with(medial ? "&sigma;" : "&sigmaf;"))
            << "byte " << byte << " wrote " << output;
    }
}

// Bytes without a letter text and without a key go out unchanged (a line feed as a pair).
TEST(PassageBytes, OtherBytesAreCopied) {
    std::string copied =
        " !#%()*+,.:?@_~\x7f"
        "0123456789";
    for (int byte = 0; byte < 32; ++byte) {
        if (byte != 26 && byte != '\n' && byte != '\r') {
            copied += static_cast<char>(byte);
        }
    }
    for (int byte = 128; byte < 256; ++byte) {
        copied += static_cast<char>(byte);
    }
    for (const char byte : copied) {
        SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(byte)));
        expect_conversion(std::string{'$', byte, '$'}, std::string(1, byte));
    }
    expect_conversion("$" + copied + "$", copied);
    expect_conversion("$\n$", "\r\n");
    expect_conversion("$\r$", "\r");
}

// One passage far longer than an input block or the output buffer, ending in a conflict so that
// the position is checked after all of it.
TEST(LongPassage, TranslatesAcrossBlocksAndBuffers) {
    const std::string unit = "l/ogos \"<|a\" -- [s]\n";
    const std::string unit_output =
        "&lambda;&#x1f79;&gamma;&omicron;&sigmaf; &ldquo;&#x1f81;&rdquo; &ndash; [&sigma;]\r\n";
    constexpr int units = 40000;
    std::string input = "<p>$";
    std::string output = "<p>";
    for (int i = 0; i < units; ++i) {
        input += unit;
        output += unit_output;
    }
    input += "/\\x$";
    const Error error{
        ErrorKind::mixed_accents, units + 1, 4, 'x', mark_bits({Mark::acute, Mark::grave}), 1, 4};
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{4093}, std::size_t{65535}}) {
        SCOPED_TRACE("block limit " + std::to_string(limit));
        const MemoryConversion result = convert(input, limit);
        EXPECT_EQ(error_fields(result.error), error_fields(error));
        EXPECT_TRUE(result.output == output);  // too long to print on a mismatch
    }
}

// The quotation-mark key alternates over the whole run: across passages and across files.
TEST(QuotationMarks, AlternateAcrossPassages) {
    expect_conversion("$\"\"\"$", "&ldquo;&rdquo;&ldquo;");
    expect_conversion("$\"a$ \" $\"$ $\"$", "&ldquo;&alpha; \" &rdquo; &ldquo;");
}

TEST(QuotationMarks, AlternateAcrossFiles) {
    Converter state;
    EXPECT_EQ(convert_in_memory(state, "$\"$").output, "&ldquo;");
    EXPECT_EQ(convert_in_memory(state, "no passage \"here\"").output, "no passage \"here\"");
    EXPECT_EQ(convert_in_memory(state, "$\"x\"$ $\"$").output, "&rdquo;&xi;&ldquo; &rdquo;");
    EXPECT_EQ(convert_in_memory(state, "$\"$", "third.txt", 1).output, "&ldquo;");
    // A failed file keeps the quotes it had written.
    EXPECT_TRUE(convert_in_memory(state, "$\"/b$").failure);
    EXPECT_EQ(convert_in_memory(state, "$\"$").output, "&ldquo;");
}

TEST(QuotationMarks, FreshRunOpens) {
    Converter state;
    EXPECT_FALSE(state.quote_open());
    EXPECT_EQ(convert_in_memory(state, "$\"$").output, "&ldquo;");
    EXPECT_TRUE(state.quote_open());
}

}  // namespace
}  // namespace polyref::engine_tests
