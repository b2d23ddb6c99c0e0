// Converting documents held in memory through the public interface, with the input cut into
// blocks of a chosen size and the error formatted as the command line shows it. Free of GTest,
// so the fuzz targets can link it too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "polyref/polyref.hpp"

namespace polyref::testing {

struct MemoryConversion {
    std::string output;                  // everything written, also before a failure
    std::optional<std::string> failure;  // "path:line:column message", line feeds bare
    Error error;
};

// Converts `input` as the file `input_path` would be, with `converter` carried over from earlier
// documents (the quote state). `block_limit` caps how many bytes each read delivers, so tests
// can put block boundaries anywhere; 0 means no cap.
MemoryConversion convert_in_memory(Converter& converter, std::string_view input,
                                   std::string_view input_path = "input.txt",
                                   std::size_t block_limit = 0);

}  // namespace polyref::testing
