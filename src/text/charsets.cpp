#include "text/charsets.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace polyref::text {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

Charset charset_named(std::string_view name) {
    const std::string key = lower(name);
    const auto named = [&key](std::initializer_list<std::string_view> names) {
        return std::any_of(names.begin(), names.end(),
                           [&key](std::string_view known) { return key == known; });
    };
    if (named({"utf-8", "utf8", "unicode-1-1-utf-8"})) {
        return Charset::utf8;
    }
    if (named({"iso-8859-7", "iso8859-7", "iso_8859-7", "iso88597", "greek", "greek8", "elot_928",
               "ecma-118", "iso-ir-126", "csisolatingreek", "sun_eu_greek", "iso_8859-7:1987"})) {
        return Charset::iso_8859_7;
    }
    if (named({"windows-1253", "cp1253", "x-cp1253"})) {
        return Charset::windows_1253;
    }
    if (named({"windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1",
               "latin1", "l1", "us-ascii", "ascii", "ansi_x3.4-1968", "cp819", "ibm819"})) {
        return Charset::windows_1252;
    }
    return Charset::other_8bit;
}

Charset declared_charset(std::string_view start) {
    if (start.starts_with("\xEF\xBB\xBF")) {
        return Charset::utf8;
    }
    const std::string text = lower(start.substr(0, charset_prescan_size));
    std::size_t at = 0;
    while ((at = text.find("charset", at)) != std::string::npos) {
        at += 7;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        if (at == text.size() || text[at] != '=') {
            continue;
        }
        ++at;
        while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) ||
                                    text[at] == '"' || text[at] == '\'')) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) ||
                std::string_view("-_:.").find(text[end]) != std::string_view::npos)) {
            ++end;
        }
        if (end != at) {
            return charset_named(std::string_view(text).substr(at, end - at));
        }
    }
    return Charset::utf8;
}

}  // namespace polyref::text
