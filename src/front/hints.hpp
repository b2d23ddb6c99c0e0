// Hints: what probably caused a mark error, worked out from the bytes around it, for the
// mistakes authors make most (a `$` left open, a lone `$` before a price, marks typed after
// their vowel). Front ends show them under the message; the command line does not print them.
#pragma once

#include <string>
#include <string_view>

#include "front/location.hpp"
#include "polyref/polyref.hpp"

namespace polyref::front {

// The hint for mark error `error` of `document`, found at `at` in the passage opened at
// `passage`; empty when no mistake is recognised.
std::string hint_for(std::string_view document, const Error& error, const Location& at,
                     const Location& passage);

}  // namespace polyref::front
