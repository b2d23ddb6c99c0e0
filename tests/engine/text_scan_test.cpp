// The text scan finds the first line feed or escape character: every kernel built here agrees
// with the portable one, wherever the stop falls in or across its 16-byte chunks.
#include "engine/kernels/text_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace polyref::engine::kernels {
namespace {

using Scan = const unsigned char* (*)(const unsigned char*, const unsigned char*, unsigned char);

struct Kernel {
    const char* name;
    Scan scan;
};

std::vector<Kernel> kernels() {
    std::vector<Kernel> all{{"scalar", find_text_stop_scalar}, {"chosen", find_text_stop}};
#if defined(__SSE2__)
    all.push_back({"sse2", find_text_stop_sse2});
#endif
    return all;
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
                const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
                EXPECT_EQ(kernel.scan(begin, begin + length, '$'), begin + length);
                for (std::size_t at = 0; at < length; ++at) {
                    std::string stopped = text;
                    stopped[at] = static_cast<char>(stop);
                    if (at + 5 < length) {
                        stopped[at + 5] = '\n';  // a later stop is not the first
                    }
                    const auto* data = reinterpret_cast<const unsigned char*>(stopped.data());
                    EXPECT_EQ(kernel.scan(data, data + length, '$'), data + at)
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
    for (const Kernel& kernel : kernels()) {
        for (std::size_t length = 0; length <= 33; ++length) {
            EXPECT_EQ(kernel.scan(data, data + length, '$'), data + length) << kernel.name;
        }
    }
}

}  // namespace
}  // namespace polyref::engine::kernels
