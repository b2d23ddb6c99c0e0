// The words of polyref-keys's warnings, shared by the executable and the module.
#pragma once

#include <string>
#include <string_view>

#include "text/greek_to_keys.hpp"

namespace polyref::front {

// "No key writes U+03D9: left as it is".
std::string keys_warning_text(const text::KeysWarning& warning);

// The line polyref-keys writes for `warning` in the page `path`, without its line end:
// "notes.html:3:14 No key writes U+03D9: left as it is".
std::string keys_warning_line(std::string_view path, const text::KeysWarning& warning);

// The warning's kind as the module names it: "without_key", "medial_sigma", ...
std::string_view to_string(text::KeysWarningKind kind);

}  // namespace polyref::front
