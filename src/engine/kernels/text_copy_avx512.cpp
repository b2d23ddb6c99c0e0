// Text between passages, 64 bytes at a time with AVX-512: each chunk is stored as it is when it
// holds no bare line feed, or spread into byte pairs (a carriage return or nothing, then the
// byte) and compressed when it does; the copy stops at the first escape character.
#if defined(__x86_64__)

// GCC 12's own AVX-512 headers leave a register undefined on purpose and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/kernels/line_feeds.hpp"
#include "engine/kernels/passage_kernels.hpp"
#include "engine/rules/escape_char.hpp"
#include "engine/writer.hpp"

#define POLYREF_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2")))

namespace polyref::engine::kernels {

namespace {

constexpr std::ptrdiff_t chunk = text_chunk_size;
// A chunk writes at most two bytes a byte; each store may reach up to 64 bytes past its start.
constexpr std::ptrdiff_t chunk_output = 2 * chunk;
static_assert(chunk <= output_slack);

// Writes the lanes of `done` from `bytes`, a carriage return before each lane of `bare`.
POLYREF_AVX512 inline unsigned char* copy_with_returns(unsigned char* out, __m512i bytes,
                                                       std::uint64_t bare, std::uint64_t done) {
    constexpr std::uint64_t low_bytes = 0x5555555555555555ULL;
    for (int half = 0; half != 2; ++half) {
        const __m512i pairs =
            _mm512_slli_epi16(_mm512_cvtepu8_epi16(half == 0 ? _mm512_castsi512_si256(bytes)
                                                             : _mm512_extracti64x4_epi64(bytes, 1)),
                              8);
        const auto half_bare = static_cast<std::uint32_t>(bare >> (32 * half));
        const auto half_done = static_cast<std::uint32_t>(done >> (32 * half));
        const __m512i with_returns =
            _mm512_mask_add_epi16(pairs, half_bare, pairs, _mm512_set1_epi16('\r'));
        // Each lane keeps its byte (the high one of its pair) and, before a bare line feed, the
        // carriage return: NUL bytes of the text are kept too.
        const std::uint64_t kept =
            _pdep_u64(half_bare, low_bytes) | _pdep_u64(half_done, ~low_bytes);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, with_returns));
        out += std::popcount(kept);
    }
    return out;
}

}  // namespace

POLYREF_AVX512 void copy_text_avx512(PassageRun& run) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // The byte before each chunk is there: the reader keeps one in front of every block.
    while (run.in_end - in >= chunk && run.out_end - out >= chunk_output) {
        const __m512i bytes = _mm512_loadu_si512(in);
        const __m512i previous = _mm512_loadu_si512(in - 1);
        const std::uint64_t escapes =
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(escape_char)));
        const int count = std::countr_zero(escapes);  // 64 when there is none
        const std::uint64_t done =
            count == chunk ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        const std::uint64_t line_feeds =
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')) & done;
        const std::uint64_t bare =
            line_feeds & ~_mm512_cmpeq_epi8_mask(previous, _mm512_set1_epi8('\r'));
        if (bare == 0) {
            _mm512_storeu_si512(out, bytes);
            out += count;
        } else {
            out = copy_with_returns(out, bytes, bare, done);
        }
        count_line_feeds(run, in, line_feeds);
        in += count;
        if (count != chunk) {
            break;
        }
    }
    run.in = in;
    run.out = out;
}

}  // namespace polyref::engine::kernels

#endif
