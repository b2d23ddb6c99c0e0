// Whole documents with the output and the message they must give, shared by the drivers that
// run them: the engine in memory at every block size, the reference converter, and the real
// binary on real files. Free of GTest, so the fuzz targets can use it too.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace polyref::testing {

struct DocumentCase {
    const char* name;  // labels the test
    std::string input;
    std::string output;                    // everything written, also before a failure
    std::optional<std::string> failure{};  // "line:column message": the path goes in front
};

inline void PrintTo(const DocumentCase& c, std::ostream* out) {
    *out << c.name;
}

// The message a case gives for the file `path`.
inline std::optional<std::string> failure_for(const DocumentCase& c, std::string_view path) {
    if (!c.failure) {
        return std::nullopt;
    }
    return std::string(path) + ":" + *c.failure;
}

// `text` written `times` times.
std::string repeated(std::string_view text, int times);

// Text outside passages under the text-stream rules, and the escape character.
const std::vector<DocumentCase>& text_stream_cases();

// Failing passages whose messages report positions after every kind of line end and look-back.
const std::vector<DocumentCase>& position_cases();

}  // namespace polyref::testing
