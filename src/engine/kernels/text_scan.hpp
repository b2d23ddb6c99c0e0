// The text scan the engine uses: the vector kernel where the target has one, else the portable.
#pragma once

#include "engine/kernels/text_scan_scalar.hpp"
#include "engine/kernels/text_scan_sse2.hpp"

namespace polyref::engine::kernels {

// Finds the first line feed or `escape` in [from, to), or returns `to`.
inline const unsigned char* find_text_stop(const unsigned char* from, const unsigned char* to,
                                           unsigned char escape) {
#if defined(__SSE2__)
    return find_text_stop_sse2(from, to, escape);
#else
    return find_text_stop_scalar(from, to, escape);
#endif
}

}  // namespace polyref::engine::kernels
