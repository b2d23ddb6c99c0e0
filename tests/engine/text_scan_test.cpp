// The text scan copies up to the first line feed or escape character: every kernel built here
// agrees with the portable one, wherever the stop falls in or across its 16-byte chunks, and
// writes nothing beyond the room it is given.
#include "engine/kernels/text_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace polyref::engine::kernels {
namespace {

using Scan = const unsigned char* (*)(const unsigned char*, const unsigned char*, unsigned char*,
                                      unsigned char);

struct Kernel {
    const char* name;
    Scan scan;
};

std::vector<Kernel> kernels() {
    std::vector<Kernel> all{{"scalar", copy_to_text_stop_scalar}, {"chosen", copy_to_text_stop}};
#if defined(__SSE2__)
    all.push_back({"sse2", copy_to_text_stop_sse2});
#endif
    return all;
}

constexpr std::size_t guard = 64;

// Runs the kernel over `text` into a buffer of exactly its size followed by guard bytes; checks
// that the bytes before the stop were copied and the guard left alone. Returns the stop offset.
std::size_t scan(const Kernel& kernel, const std::string& text) {
    std::string out(text.size() + guard, '\x7f');
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const auto stop = static_cast<std::size_t>(
        kernel.scan(data, data + text.size(), reinterpret_cast<unsigned char*>(out.data()), '$') -
        data);
    EXPECT_EQ(out.substr(0, stop), text.substr(0, stop)) << "copied before the stop";
    EXPECT_EQ(out.substr(text.size()), std::string(guard, '\x7f')) << "nothing beyond the room";
    return stop;
}

TEST(TextScan, EveryKernelFindsTheFirstStopAtEveryOffset) {
    for (const Kernel& kernel : kernels()) {
        SCOPED_TRACE(kernel.name);
        for (const unsigned char stop :
             {static_cast<unsigned char>('\n'), static_cast<unsigned char>('$')}) {
            for (std::size_t length = 0; length <= 40; ++length) {
                // High bytes and the neighbours of the stops must not match.
                std::string text(length, '\xa4');
                for (std::size_t i = 0; i < length; i += 3) {
                    text[i] = static_cast<char>(i % 2 == 0 ? '#' : '\x0b');
                }
                EXPECT_EQ(scan(kernel, text), length);
                for (std::size_t at = 0; at < length; ++at) {
                    std::string stopped = text;
                    stopped[at] = static_cast<char>(stop);
                    if (at + 5 < length) {
                        stopped[at + 5] = '\n';  // a later stop is not the first
                    }
                    EXPECT_EQ(scan(kernel, stopped), at)
                        << "length " << length << ", stop at " << at;
                }
            }
        }
    }
}

// The scan never reads beyond `to`: a stop just past the end is not found.
TEST(TextScan, StopsAtTheEndOfTheRange) {
    const std::string text = std::string(33, 'x') + "$";
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::string out(text.size(), '\0');
    for (const Kernel& kernel : kernels()) {
        for (std::size_t length = 0; length <= 33; ++length) {
            EXPECT_EQ(
                kernel.scan(data, data + length, reinterpret_cast<unsigned char*>(out.data()), '$'),
                data + length)
                << kernel.name;
        }
    }
}

}  // namespace
}  // namespace polyref::engine::kernels
