// The text scan the engine uses: the vector kernel where the target has one, else the portable.
#pragma once

#include "engine/kernels/text_scan_scalar.hpp"
#include "engine/kernels/text_scan_sse2.hpp"

namespace polyref::engine::kernels {

// Copies the bytes of [from, to) before the first line feed or `escape` to `out`, which has room
// for to - from bytes, and returns where it stopped (`to` when no such byte comes). Bytes after
// the stop may be written too, within that room.
inline const unsigned char* copy_to_text_stop(const unsigned char* from, const unsigned char* to,
                                              unsigned char* out, unsigned char escape) {
#if defined(__SSE2__)
    return copy_to_text_stop_sse2(from, to, out, escape);
#else
    return copy_to_text_stop_scalar(from, to, out, escape);
#endif
}

}  // namespace polyref::engine::kernels
