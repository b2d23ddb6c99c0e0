// What a reader sees of a page: its text with every character reference resolved, line ends as
// line feeds, in composed normal form (by ICU). Free of GTest, so the fuzz targets can link it.
#pragma once

#include <string>
#include <string_view>

namespace polyref::testing {

// The text of a page: UTF-8, or the 8-bit set it declares (read by iconv). The set is read from
// `declaring` when given: a converted page has the set of its source.
std::string page_text(std::string_view page, std::string_view declaring = {});

// The text of a UTF-8 string in composed normal form.
std::string nfc(std::string_view text);

// The page converted forward by the engine. An error throws std::runtime_error ("failed at
// line:column"): told apart from any output, even one that reads like that message.
std::string forward(std::string_view source);

}  // namespace polyref::testing
