// Copying text outside passages up to the next byte it stops at, one byte at a time: the
// portable kernel, and the tail of the vector ones.
#pragma once

namespace polyref::engine::kernels {

inline const unsigned char* copy_to_text_stop_scalar(const unsigned char* from,
                                                     const unsigned char* to, unsigned char* out,
                                                     unsigned char escape) {
    while (from != to && *from != '\n' && *from != escape) {
        *out++ = *from++;
    }
    return from;
}

}  // namespace polyref::engine::kernels
