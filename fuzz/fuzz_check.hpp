// Checks shared by the fuzz targets: a broken invariant prints what differed and aborts, which
// libFuzzer reports as a crash and the replay program as a failed run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/printable.hpp"

namespace polyref::fuzzing {

using polyref::testing::printable;

[[noreturn]] inline void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n%s\n", what, std::string(detail).c_str());
    std::abort();
}

inline void check_equal(const char* what, std::string_view engine, std::string_view reference) {
    if (engine != reference) {
        broken(what, "engine:    \"" + printable(engine) + "\"\nreference: \"" +
                         printable(reference) + "\"");
    }
}

inline void check_same_failure(const char* what, const std::optional<std::string>& engine,
                               const std::optional<std::string>& reference) {
    check_equal(what, engine.value_or("(no failure)"), reference.value_or("(no failure)"));
}

// "path:line:column message", with line and column at least 1 and a known message.
inline void check_failure_shape(std::string_view failure, std::string_view path) {
    if (failure.substr(0, path.size() + 1) != std::string(path) + ":") {
        broken("failure without the path prefix", printable(failure));
    }
    std::string_view rest = failure.substr(path.size() + 1);
    for (int field = 0; field < 2; ++field) {
        const char end = field == 0 ? ':' : ' ';
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 0 || digits >= rest.size() || rest[digits] != end || rest[0] == '0') {
            broken("failure position is not a number of at least 1", printable(failure));
        }
        rest.remove_prefix(digits + 1);
    }
    for (const std::string_view message :
         {"Cannot mix different breathings: ", "Cannot mix different accents: ",
          "More than three diacritics together: ", "Invalid diacritic combination: "}) {
        if (rest.substr(0, message.size()) == message) {
            return;
        }
    }
    broken("failure with an unknown message", printable(failure));
}

// Block limits that the header byte of an input picks from.
inline constexpr std::size_t block_limits[16] = {0,  1,  2,   3,    4,     5,     7,     8,
                                                 13, 64, 255, 4096, 65535, 65536, 65537, 0};

}  // namespace polyref::fuzzing
