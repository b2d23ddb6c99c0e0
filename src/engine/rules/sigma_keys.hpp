// The keys after which `s` is medial sigma, as it is before a letter.
#pragma once

#include <string_view>

namespace polyref::engine {

// The mark keys and the bracket keys (a word goes on after them); anything else that is not a
// letter ends the word, and `s` before it is final.
inline constexpr std::string_view sigma_medial_keys = "/<=>[\\]^{|}";

}  // namespace polyref::engine
