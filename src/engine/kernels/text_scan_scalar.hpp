// Finding the next byte that text outside passages stops at, one byte at a time: the portable
// kernel, and the tail of the vector ones.
#pragma once

namespace polyref::engine::kernels {

inline const unsigned char* find_text_stop_scalar(const unsigned char* from,
                                                  const unsigned char* to, unsigned char escape) {
    while (from != to && *from != '\n' && *from != escape) {
        ++from;
    }
    return from;
}

}  // namespace polyref::engine::kernels
