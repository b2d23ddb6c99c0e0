// Copying text outside passages sixteen bytes at a time (SSE2, which every x86-64 processor
// has): each chunk is stored before it is searched, so the bytes are read once.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <bit>

#include "engine/kernels/text_scan_scalar.hpp"

namespace polyref::engine::kernels {

inline const unsigned char* copy_to_text_stop_sse2(const unsigned char* from,
                                                   const unsigned char* to, unsigned char* out,
                                                   unsigned char escape) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape));
    while (to - from >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, line_feed), _mm_cmpeq_epi8(chunk, escapes))));
        if (hits != 0) {
            return from + std::countr_zero(hits);
        }
        from += 16;
        out += 16;
    }
    return copy_to_text_stop_scalar(from, to, out, escape);
}

}  // namespace polyref::engine::kernels
#endif
