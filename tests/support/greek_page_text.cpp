#include "support/greek_page_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "polyref/polyref.hpp"
#include "text/characters.hpp"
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

std::string page_text(std::string_view page) {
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
    Converter converter;
    const Conversion conversion = convert(converter, source);
    if (conversion.error.failed()) {
        return "failed at " + std::to_string(conversion.error.line) + ":" +
               std::to_string(conversion.error.column);
    }
    return conversion.output;
}

}  // namespace polyref::testing
