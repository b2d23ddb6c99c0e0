#include "support/document_cases.hpp"

namespace polyref::testing {

using namespace std::string_literals;

std::string repeated(std::string_view text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

const std::vector<DocumentCase>& text_stream_cases() {
    static const std::vector<DocumentCase> cases{
        // Line ends: LF goes out as CR LF, CR LF stays, a CR alone is an ordinary byte.
        {"empty", ""s, ""s, std::nullopt},
        {"plain", "<p>Hello, world</p>"s, "<p>Hello, world</p>"s, std::nullopt},
        {"bare_line_feeds_gain_carriage_returns", "a\nb\n\nc"s, "a\r\nb\r\n\r\nc"s, std::nullopt},
        {"carriage_return_line_feeds_kept", "<p>one</p>\r\n<p>two</p>\r\n"s,
         "<p>one</p>\r\n<p>two</p>\r\n"s, std::nullopt},
        {"mixed_line_ends", "mixed\r\nends\nhere\r\n\n"s, "mixed\r\nends\r\nhere\r\n\r\n"s,
         std::nullopt},
        {"lone_carriage_returns_kept", "lone\rreturn\r"s, "lone\rreturn\r"s, std::nullopt},
        {"carriage_return_before_a_pair", "\r\r\n\r"s, "\r\r\n\r"s, std::nullopt},
        {"line_feed_then_carriage_return", "\n\r"s, "\r\n\r"s, std::nullopt},
        {"byte_26_ends_the_input",
         "ab\x1a"
         "cd\ne$x$"s,
         "ab"s, std::nullopt},
        {"byte_26_first",
         "\x1a"
         "abc"s,
         ""s, std::nullopt},
        {"byte_26_splits_a_pair", "a\r\x1a\n"s, "a\r"s, std::nullopt},
        {"byte_26_inside_a_passage", "$a\x1a/\\b$"s, "&alpha;"s, std::nullopt},
        {"escape_before_byte_26", "x$\x1a$$"s, "x"s, std::nullopt},
        {"nul_and_high_bytes",
         "\x00"
         "a\x80\xff\x7f\x01\x00\xce\xb1\t\x0c"s,
         "\x00"
         "a\x80\xff\x7f\x01\x00\xce\xb1\t\x0c"s,
         std::nullopt},
        {"doubled_escape", "a$$b"s, "a$b"s, std::nullopt},
        {"four_escapes", "$$$$"s, "$$"s, std::nullopt},
        {"three_escapes_open_a_passage", "$$$a$b"s, "$&alpha;b"s, std::nullopt},
        {"escape_last", "a$"s, "a"s, std::nullopt},
        {"escape_then_line_feed", "$\na$b"s, "\r\n&alpha;b"s, std::nullopt},
        {"escape_then_carriage_return_line_feed", "$\r\na$b"s, "\r\n&alpha;b"s, std::nullopt},
        {"passage_to_end_of_input", "a$bc"s, "a&beta;&chi;"s, std::nullopt},
        {"doubled_escape_inside_closes_and_reopens", "$a$$b$c"s, "&alpha;&beta;c"s, std::nullopt},
        {"passage_close_then_doubled_escape", "$a$$$b"s, "&alpha;$b"s, std::nullopt},
        {"line_feed_after_a_passage", "$a$\n$b$\r\n"s, "&alpha;\r\n&beta;\r\n"s, std::nullopt},
        {"line_ends_inside_a_passage", "$a\r\nb\nc$"s, "&alpha;\r\n&beta;\r\n&chi;"s, std::nullopt},
        {"sigma_before_a_pair", "$s\r\n$"s, "&sigmaf;\r\n"s, std::nullopt},
        {"text_between_passages", "alpha $a$ beta $b$ gamma \"<b>s</b>\""s,
         "alpha &alpha; beta &beta; gamma \"<b>s</b>\""s, std::nullopt},
    };
    return cases;
}

const std::vector<DocumentCase>& position_cases() {
    // "/b" fails at b (no row for b with acute); "/\\" fails at the byte after the grave key.
    static const std::vector<DocumentCase> cases{
        {"first_line", "$/b$"s, ""s, "1:4 Invalid diacritic combination: b with acute "},
        {"line_3", "x\ny\nb$/\\a$"s, "x\r\ny\r\nb"s,
         "3:6 Cannot mix different accents: a with acute grave "},
        {"line_40_after_line_feeds", repeated("line\n", 39) + "<p>$/b$",
         repeated("line\r\n", 39) + "<p>", "40:7 Invalid diacritic combination: b with acute "},
        {"line_40_after_pairs", repeated("line\r\n", 39) + "<p>$/b$",
         repeated("line\r\n", 39) + "<p>", "40:7 Invalid diacritic combination: b with acute "},
        {"plain_decimal", "1\n2\n3\n4\n5\n6\n7\n8\n9\n0123456789$/b"s,
         "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n0123456789"s,
         "10:14 Invalid diacritic combination: b with acute "},
        {"byte_after_a_line_feed", "$/\nb$"s, "\r\n"s,
         "2:2 Invalid diacritic combination: b with acute "},
        {"byte_after_a_pair", "$/\r\nb$"s, "\r\n"s,
         "2:2 Invalid diacritic combination: b with acute "},
        {"failing_line_feed", "$/\\\na"s, ""s,
         "2:1 Cannot mix different accents: \n with acute grave "},
        {"failing_pair", "$/\\\r\na"s, ""s,
         "2:1 Cannot mix different accents: \n with acute grave "},
        {"failing_lone_carriage_return", "$/\\\rx"s, ""s,
         "1:5 Cannot mix different accents: \r with acute grave "},
        {"failing_nul", "$/\\\x00"s, ""s,
         "1:5 Cannot mix different accents: \x00 with acute grave "s},
        {"lone_carriage_return_takes_a_column", "a\rb$/b$"s, "a\rb"s,
         "1:7 Invalid diacritic combination: b with acute "},
        {"lone_carriage_returns_then_a_pair", "a\r\rb\r\n$/b$"s, "a\r\rb\r\n"s,
         "2:4 Invalid diacritic combination: b with acute "},
        {"line_end_inside_a_passage", "$a\r\nbc/d"s, "&alpha;\r\n&beta;&chi;"s,
         "2:5 Invalid diacritic combination: d with acute "},
        {"dash_put_back", "$-/b$"s, "-"s, "1:5 Invalid diacritic combination: b with acute "},
        {"sigma_put_back", "$s/b$"s, "&sigma;"s,
         "1:5 Invalid diacritic combination: b with acute "},
        {"line_feed_put_back_by_dash", "$-\n-\r\n/b"s, "-\r\n-\r\n"s,
         "3:3 Invalid diacritic combination: b with acute "},
        {"line_feed_put_back_by_sigma", "\n$s\r\n/\\x"s, "\r\n&sigmaf;\r\n"s,
         "3:4 Cannot mix different accents: x with acute grave "},
        {"pair_put_back_by_bracket", "$[\r\n/b$"s, "[\r\n"s,
         "2:3 Invalid diacritic combination: b with acute "},
        {"line_feed_after_escape_put_back", "$\n/b"s, "\r\n"s,
         "2:3 Invalid diacritic combination: b with acute "},
        {"pair_after_escape_put_back", "x$\r\n/b"s, "x\r\n"s,
         "2:3 Invalid diacritic combination: b with acute "},
        {"doubled_escapes", "a$$b$$$/b$"s, "a$b$"s,
         "1:10 Invalid diacritic combination: b with acute "},
        {"doubled_escapes_and_pairs", "$$\r\n$$$a$$/b"s, "$\r\n$&alpha;"s,
         "2:9 Invalid diacritic combination: b with acute "},
        {"breathings", "x $<>a$"s, "x "s,
         "1:7 Cannot mix different breathings: a with rough smooth "},
        {"accents", "x $/\\ $"s, "x "s, "1:7 Cannot mix different accents:   with acute grave "},
        {"more_than_three", "$<=|/a$"s, ""s,
         "1:7 More than three diacritics together: a with rough acute diaeresis iota subscript"},
        {"invalid_combination", "$<b>$"s, ""s, "1:4 Invalid diacritic combination: b with rough "},
        {"marked_sigma", "$/s$"s, ""s, "1:4 Invalid diacritic combination: s with acute "},
        {"capital_upsilon_smooth", "$>U$"s, ""s,
         "1:4 Invalid diacritic combination: U with smooth "},
    };
    return cases;
}

}  // namespace polyref::testing
