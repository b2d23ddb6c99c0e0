// A plain byte-at-a-time converter that the fast engine is checked against. It reads one value at
// a time, counts every line and column itself, and searches its tables row by row; it shares no
// code with the engine, only the letter and combination tables, which are checked on their own.
// Free of GTest, so the fuzz targets can link it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace polyref::testing {

// What outlives one document: only the quotation-mark state.
struct ReferenceState {
    int quote_open = 0;
};

struct ReferenceConversion {
    std::string output;                  // everything written, also before a failure
    std::optional<std::string> failure;  // "path:line:column message", line feeds bare
};

// Where the conversion stood after a value was read or taken back.
struct ReferenceStep {
    std::size_t offset = 0;  // input bytes taken from the file
    std::int64_t line = 0;   // the position just after the last value read
    std::int64_t column = 0;
    std::size_t output_size = 0;  // bytes written
};

// For conversions of files that fail.
struct ReferenceOptions {
    // The read that would deliver the byte at this offset (or find the end there) fails:
    // "Cannot read file" just after the last byte taken.
    std::optional<std::size_t> read_fails_at;
    // When set, receives the steps of the conversion: the start, the place after each value read
    // or taken back (before its text is written), and the end when the conversion completes.
    std::vector<ReferenceStep>* steps = nullptr;
    // When set, a mark error does not end the conversion: its message is added here, the marks
    // pending at it are dropped and the conversion goes on. The output and quote state are left
    // as they were at the first, and the failure is the first.
    std::vector<std::string>* mark_errors = nullptr;
};

// Converts `input` as the file `input_path` would be, carrying `state` over from earlier
// documents.
ReferenceConversion reference_convert(ReferenceState& state, std::string_view input,
                                      std::string_view input_path = "input.txt",
                                      const ReferenceOptions& options = {});

}  // namespace polyref::testing
