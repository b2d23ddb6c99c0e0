// Line feeds a vector kernel consumed in one chunk, counted into its run the way the reader
// counts them.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/kernels/passage_kernels.hpp"

namespace polyref::engine::kernels {

// `counted` has a bit for each line feed of the chunk (up to 64 bytes) at `chunk`.
inline void count_line_feeds(PassageRun& run, const unsigned char* chunk, std::uint64_t counted) {
    if (counted == 0) {
        return;
    }
    const int last = 63 - std::countl_zero(counted);
    const std::uint64_t earlier = counted & ~(std::uint64_t{1} << last);
    run.previous_line_start =
        earlier != 0 ? chunk + (63 - std::countl_zero(earlier)) + 1 : run.line_start;
    run.line_start = chunk + last + 1;
    run.line_feeds += std::popcount(counted);
}

}  // namespace polyref::engine::kernels
