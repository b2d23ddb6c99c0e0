// Converting documents held in memory: for tests, fuzzers and benchmarks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/conversion_state.hpp"

namespace polyref {

struct MemoryConversion {
    std::string output;                  // everything written, also before a failure
    std::optional<std::string> failure;  // the fatal message, when the conversion stopped
};

// Converts `input` as the file `input_path` would be, with `state` carried over from earlier
// documents (the quote state). `block_limit` caps how many bytes each read delivers, so tests can
// put block boundaries anywhere; 0 means no cap.
MemoryConversion convert_in_memory(ConversionState& state, std::string_view input,
                                   std::string_view input_path = "input.txt",
                                   std::size_t block_limit = 0);

}  // namespace polyref
