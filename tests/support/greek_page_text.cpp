#include "support/greek_page_text.hpp"

#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>
#include <map>
#include <stdexcept>

#include "polyref/polyref.hpp"
#include "text/characters.hpp"
#include "text/charsets.hpp"
#include "text/utf8.hpp"

namespace polyref::testing {

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString normalized =
        normalizer->normalize(icu::UnicodeString::fromUTF8(
                                  icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                              status);
    std::string out;
    normalized.toUTF8String(out);
    return U_SUCCESS(status) ? out : "normalisation failed";
}

namespace {

// The upper half of an 8-bit set as UTF-8, each byte by itself (U+FFFD where the set has none).
std::array<std::string, 128> upper_half(const char* charset) {
    std::array<std::string, 128> characters;
    iconv_t convert = iconv_open("UTF-8", charset);
    for (unsigned byte = 0x80; byte != 0x100; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8];
        char* in_at = in;
        char* out_at = out;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        iconv(convert, nullptr, nullptr, nullptr, nullptr);
        characters[byte - 0x80] =
            iconv(convert, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)
                ? std::string("\xEF\xBF\xBD")
                : std::string(out, static_cast<std::size_t>(out_at - out));
    }
    iconv_close(convert);
    return characters;
}

// The page in UTF-8.
std::string as_utf8(std::string_view page, std::string_view declaring) {
    const char* name = nullptr;
    switch (text::declared_charset(declaring.substr(0, text::charset_prescan_size))) {
        case text::Charset::utf8:
            return std::string(page);
        case text::Charset::iso_8859_7:
            name = "ISO-8859-7";
            break;
        case text::Charset::windows_1253:
            name = "CP1253";
            break;
        case text::Charset::windows_1252:
            name = "CP1252";
            break;
        case text::Charset::other_8bit:
            name = "ISO-8859-1";
            break;
    }
    // Made once a set: iconv is slow to open.
    thread_local std::map<std::string_view, std::array<std::string, 128>> halves;
    auto found = halves.find(name);
    if (found == halves.end()) {
        found = halves.emplace(name, upper_half(name)).first;
    }
    const std::array<std::string, 128>& upper = found->second;
    std::string utf8;
    for (const char c : page) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            utf8 += upper[byte - 0x80];
        }
    }
    return utf8;
}

}  // namespace

std::string page_text(std::string_view raw_page, std::string_view declaring) {
    const std::string utf8 = as_utf8(raw_page, declaring.empty() ? raw_page : declaring);
    const std::string_view page = utf8;
    std::string text;
    for (std::size_t at = 0; at < page.size();) {
        if (page[at] == '\r' && at + 1 < page.size() && page[at + 1] == '\n') {
            ++at;
            continue;
        }
        if (page[at] == '&') {
            const std::size_t end = page.find(';', at);
            if (end != std::string_view::npos && end - at < 40) {
                if (const char32_t code_point =
                        text::reference_character(page.substr(at, end - at + 1));
                    code_point != 0) {
                    text::append_utf8(text, code_point);
                    at = end + 1;
                    continue;
                }
            }
        }
        text.push_back(page[at++]);
    }
    return nfc(text);
}

std::string forward(std::string_view source) {
    // One converter for every call: making one clears its buffers, which costs the fuzz target
    // more than the conversions it checks. Each call starts with no quotation mark open.
    thread_local Converter converter;
    converter.set_quote_open(false);
    const Conversion conversion = convert(converter, source);
    if (conversion.error.failed()) {
        throw std::runtime_error("failed at " + std::to_string(conversion.error.line) + ":" +
                                 std::to_string(conversion.error.column));
    }
    return conversion.output;
}

}  // namespace polyref::testing
