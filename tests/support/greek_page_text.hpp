// What a reader sees of a page: its text with every character reference resolved, line ends as
// line feeds, in composed normal form (by ICU). Free of GTest, so the fuzz targets can link it.
#pragma once

#include <string>
#include <string_view>

namespace polyref::testing {

// The text of a UTF-8 page.
std::string page_text(std::string_view page);

// The text of a UTF-8 string in composed normal form.
std::string nfc(std::string_view text);

// The page converted forward by the engine (the output, or "failed: ..." on an error).
std::string forward(std::string_view source);

}  // namespace polyref::testing
