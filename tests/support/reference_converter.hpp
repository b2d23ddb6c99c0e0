// A plain byte-at-a-time converter that the fast engine is checked against. It reads one value at
// a time, counts every line and column itself, and searches its tables row by row; it shares no
// code with the engine, only the letter and combination tables, which are checked on their own.
// Free of GTest, so the fuzz targets can link it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace polyref::testing {

// What outlives one document: only the quotation-mark state.
struct ReferenceState {
    int quote_open = 0;
};

struct ReferenceConversion {
    std::string output;                  // everything written, also before a failure
    std::optional<std::string> failure;  // "path:line:column message", line feeds bare
};

// Converts `input` as the file `input_path` would be, carrying `state` over from earlier
// documents.
ReferenceConversion reference_convert(ReferenceState& state, std::string_view input,
                                      std::string_view input_path = "input.txt");

}  // namespace polyref::testing
