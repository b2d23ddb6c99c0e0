// The converted example page, opened in a real browser: every Greek passage must come out as the
// intended polytonic Greek, not as leftover references or transliteration.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

// The text of every <span lang="grc"> of examples/odyssey.txt, in page order, typed by hand.
// Letters with an acute are the oxia code points of Greek Extended (U+1F71 and its kin), which
// the converter writes; an editor that normalises this file to the tonos forms breaks the table,
// and ExpectedTextUsesOxia says so.
const std::vector<std::string> expected_passages = {
    "Ὁμήρου Ὀδυσσείας Α 1–5",
    "ἄνδρα μοι ἔννεπε, Μοῦσα, πολύτροπον, ὃς μάλα πολλὰ",
    "πλάγχθη, ἐπεὶ Τροίης ἱερὸν πτολίεθρον ἔπερσε·",
    "πολλῶν δ᾿ ἀνθρώπων ἴδεν ἄστεα καὶ νόον ἔγνω,",
    "πολλὰ δ᾿ ὅ γ᾿ ἐν πόντῳ πάθεν ἄλγεα ὃν κατὰ θυμόν,",
    "ἀρνύμενος ἥν τε ψυχὴν καὶ νόστον ἑταίρων.",
    "ἄνδρα",
    "Μῆνιν",
    "ἀντιθέῳ Ὀδυσῆϊ",
    "“πολύτροπον”",
    "ἔννεπε",
    "ἐννέπω",
    "Μῆνιν ἄειδε θεὰ Πηληϊάδεω Ἀχιλῆος",
    "Πηληϊάδεω",
    "Ἀτρεΐδης",
    "ἔπερσε·",
    "πολλῶν",
    "πολλὰ",
    "πολλὰ",
    "ἐν πόντῳ",
    "ὅ γ᾿",
    "ὅ γε",
    "ἀρνύμενος",
    "ψυχὴν",
    "νόστον",
};

void append_utf8(std::string& into, std::uint32_t code_point) {
    if (code_point < 0x80) {
        into += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        into += static_cast<char>(0xC0 | (code_point >> 6));
        into += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        into += static_cast<char>(0xE0 | (code_point >> 12));
        into += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        into += static_cast<char>(0xF0 | (code_point >> 18));
        into += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        into += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// A serialised DOM keeps most characters literal but may escape some; either way the decoded
// text is what the reader sees. Named references other than the few a serialiser uses are left
// as they are, so a passage the browser failed to decode cannot pass.
std::string decode_references(std::string_view text) {
    struct Named {
        std::string_view name;
        std::uint32_t code_point;
    };
    static constexpr Named serialiser_names[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"nbsp", 0xA0}};
    std::string decoded;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text[at] == '&' ? text.find(';', at) : std::string_view::npos;
        if (end == std::string_view::npos) {
            decoded += text[at++];
            continue;
        }
        const std::string_view body = text.substr(at + 1, end - at - 1);
        std::optional<std::uint32_t> code_point;
        if (body.size() > 1 && body[0] == '#') {
            const bool hexadecimal = body[1] == 'x' || body[1] == 'X';
            const std::string digits(body.substr(hexadecimal ? 2 : 1));
            char* stop = nullptr;
            const unsigned long value = std::strtoul(digits.c_str(), &stop, hexadecimal ? 16 : 10);
            if (!digits.empty() && *stop == '\0' && value <= 0x10FFFF) {
                code_point = static_cast<std::uint32_t>(value);
            }
        } else {
            for (const Named& named : serialiser_names) {
                if (body == named.name) {
                    code_point = named.code_point;
                }
            }
        }
        if (!code_point) {
            decoded += text[at++];
            continue;
        }
        append_utf8(decoded, *code_point);
        at = end + 1;
    }
    return decoded;
}

std::vector<std::string> greek_passages(const std::string& dom) {
    static constexpr std::string_view open = "<span lang=\"grc\">";
    std::vector<std::string> passages;
    for (std::size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at)) {
        at += open.size();
        const std::size_t close = dom.find("</span>", at);
        if (close == std::string::npos) {
            break;
        }
        passages.push_back(decode_references(std::string_view(dom).substr(at, close - at)));
        at = close;
    }
    return passages;
}

TEST(DecodeReferences, DecodesWhatASerialiserMayWrite) {
    EXPECT_EQ(decode_references("&#x1f05;&#8220;&amp;&lt;b&gt;&nbsp;"),
              "\xE1\xBC\x85\xE2\x80\x9C&<b>\xC2\xA0");
    EXPECT_EQ(decode_references("&alpha; & &#xzz; &#x1f05"), "&alpha; & &#xzz; &#x1f05");
}

TEST(ExpectedText, UsesOxia) {
    // The tonos letters of the basic Greek block: U+0386, U+0388 to U+038F, U+0390, U+03AC to
    // U+03B0, U+03CC to U+03CE. In UTF-8 they start with 0xCE or 0xCF.
    const std::vector<std::string> tonos = {"\xCE\x86", "\xCE\x88", "\xCE\x89", "\xCE\x8A",
                                            "\xCE\x8C", "\xCE\x8E", "\xCE\x8F", "\xCE\x90",
                                            "\xCE\xAC", "\xCE\xAD", "\xCE\xAE", "\xCE\xAF",
                                            "\xCE\xB0", "\xCF\x8C", "\xCF\x8D", "\xCF\x8E"};
    for (const std::string& passage : expected_passages) {
        for (const std::string& letter : tonos) {
            EXPECT_EQ(passage.find(letter), std::string::npos) << passage;
        }
    }
}

TEST(Browser, ShowsEveryPassageOfTheExampleAsGreek) {
    const std::string chromium = POLYREF_CHROMIUM;
    if (chromium.empty() || !std::filesystem::exists(chromium)) {
        // CI installs the browser, so there a missing one is a fault of the setup.
        if (std::getenv("CI") != nullptr) {
            FAIL() << "no Chromium found, and CI is set";
        }
        GTEST_SKIP() << "no Chromium found";
    }
    const std::optional<std::string> source =
        read_file_bytes(std::filesystem::path(POLYREF_SOURCE_DIR) / "examples" / "odyssey.txt");
    ASSERT_TRUE(source.has_value());

    TemporaryFolder folder;
    folder.write("odyssey.txt", *source);
    ASSERT_EQ(run_binary({"odyssey.txt"}, {folder.path()}).status, 0);

    const std::filesystem::path profile = folder.path() / "profile";
    std::filesystem::create_directory(profile);
    const RunResult browser = run_binary(
        {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + profile.string(), "--dump-dom",
         "file://" + (folder.path() / "odyssey.html").string()},
        {folder.path()}, chromium);
    ASSERT_EQ(browser.status, 0) << browser.standard_error;
    ASSERT_NE(browser.standard_output.find("</html>"), std::string::npos) << browser.standard_error;

    const std::vector<std::string> shown = greek_passages(browser.standard_output);
    ASSERT_EQ(shown.size(), expected_passages.size()) << browser.standard_output;
    for (std::size_t passage = 0; passage < shown.size(); ++passage) {
        EXPECT_EQ(shown[passage], expected_passages[passage]) << "passage " << passage + 1;
    }
}

}  // namespace
}  // namespace polyref::testing
